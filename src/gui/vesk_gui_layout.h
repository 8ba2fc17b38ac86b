/* The main window's geometry from the display size and the three split ratios, with the ratios held so that
 * every part keeps its minimum size. Pure functions: no state, no GUI calls. */
#ifndef VESK_GUI_LAYOUT_H
#define VESK_GUI_LAYOUT_H

/* Height of the toolbar and of the status bar. */
#define VESK_GUI_LAYOUT_BAR_H 32.0f
/* Sidebar width limits: at least this, at most the display width less VESK_GUI_LAYOUT_MAIN_MIN_W. */
#define VESK_GUI_LAYOUT_SIDEBAR_MIN_W 212.0f
#define VESK_GUI_LAYOUT_MAIN_MIN_W 424.0f
/* The sidebar's edge beyond its widgets, and what its widgets leave free. */
#define VESK_GUI_LAYOUT_SIDEBAR_EDGE 4.0f
#define VESK_GUI_LAYOUT_SIDEBAR_INSET 12.0f
/* Free band at each end of a split. */
#define VESK_GUI_LAYOUT_SPLIT_MARGIN 12.0f
/* Smallest heights of the collection and history parts, and of the request and response parts. */
#define VESK_GUI_LAYOUT_COLLECTION_MIN_H 190.0f
#define VESK_GUI_LAYOUT_HISTORY_MIN_H 130.0f
#define VESK_GUI_LAYOUT_REQUEST_MIN_H 150.0f
#define VESK_GUI_LAYOUT_RESPONSE_MIN_H 140.0f

typedef struct VESK_GUI_RECT {
    float x, y, w, h;
} VESK_GUI_RECT;

typedef struct VESK_GUI_LAYOUT {
    VESK_GUI_RECT toolbar;
    VESK_GUI_RECT sidebar;
    VESK_GUI_RECT main;
    VESK_GUI_RECT statusbar;
    float sidebar_inner_w;
    /* height of the collection part, from the top of the sidebar */
    float split_left;
    /* height of the request part, from the top of the main area */
    float split_right;
    /* the ratios after holding */
    float ratio_v;
    float ratio_left;
    float ratio_right;
} VESK_GUI_LAYOUT;

/* Fills *out and returns it. */
VESK_GUI_LAYOUT *vesk_gui_layout_compute(VESK_GUI_LAYOUT *out, float width, float height, float ratio_v,
                                         float ratio_left, float ratio_right);
/* The bounds of each split pane's ratio, as the compute holds them; 0 and 1 for a total of 0 or less. */
void vesk_gui_layout_split_v_limits(float total_w, float *lo, float *hi);
void vesk_gui_layout_split_left_limits(float body_h, float *lo, float *hi);
void vesk_gui_layout_split_right_limits(float body_h, float *lo, float *hi);

/* Where a widget of a content tab lies across when the tab is tab_w wide, the widget having been placed at built_x,
 * built_w in the tab when it was built_tab_w wide. From the built width up the widget scales with the tab. Below
 * it nothing is squeezed, since a label or a button squeezed cuts its text and runs into its neighbour: the widget
 * keeps its built place, and a stretchy one (a text field) only gives up what would end past tab_w less margin,
 * never narrower than it would have been scaled. The tab scrolls sideways to whatever is left beyond its edge. */
void vesk_gui_layout_tab_span(float built_x, float built_w, float built_tab_w, float tab_w, int stretchy, float margin,
                              float *x, float *w);

#endif
