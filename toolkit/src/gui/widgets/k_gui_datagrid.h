/* What the data grid's two files share: the cell test and the row order of a sort. */
#ifndef K_GUI_DATAGRID_H
#define K_GUI_DATAGRID_H

#include "k_gui_internal.h"

/* 1 for a non-empty text of the digits 0 to 9 only (no sign, point or space). */
int _datagrid_is_number(const char *text);
/* The rows ordered by the cells of `column` (cells[row * ncols + column], NULL as ""), direction 1 up or -1 down,
 * equal cells in their order: order[i] is the row that goes to position i. 0 when memory ran out (order then
 * unspecified). */
int _datagrid_sort_order(char *const *cells, size_t nrows, size_t ncols, size_t column, int dir, size_t *order);

#endif
