/* Pictures of another program's window on the test X server, read back with the X protocol (the virtual
 * framebuffer keeps every window's pixels), as memory bitmaps for pixel probes and saved screenshots. */
#ifndef VESK_X_CAPTURE_H
#define VESK_X_CAPTURE_H

#include <allegro5/allegro.h>

#include <string>

namespace vt {

/* The window (an X window id as xdotool prints it) as a new memory bitmap the caller destroys; NULL when it
 * cannot be read. Needs DISPLAY and gui_init(). */
ALLEGRO_BITMAP *x_capture_window(const std::string &xid);

} // namespace vt

#endif
