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

#endif
