/*
 * Copies a window on the X server named by DISPLAY into a new Allegro memory bitmap. It opens its
 * own X connection and clips the window to the part of the screen right of and below its origin.
 * It then reads that area with XGetImage and converts it pixel by pixel into an ABGR bitmap.
 */
#include "x_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace vt {

namespace {

/* A window that is being resized or unmapped cannot be read for a moment; the default handler would end the
 * test process over it. */
int _ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

ALLEGRO_BITMAP *x_capture_window(const std::string &xid)
{
    // The id is parsed in base 10; text that is not a number gives 0, and null is returned.
    const unsigned long window = strtoul(xid.c_str(), nullptr, 10);
    if (window == 0)
        return nullptr;
    // The handler is process-wide and stays installed after this function returns.
    XSetErrorHandler(_ignore_x_error);
    // The unique_ptr closes the connection on every return path below.
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy)
        return nullptr;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy.get(), window, &attrs) || attrs.width <= 0 || attrs.height <= 0)
        return nullptr;
    /* Only the part on the screen can be read. */
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(dpy.get(), window, attrs.root, 0, 0, &root_x, &root_y, &child);
    // A 400x300 window whose origin is at (1800, 900) on a 1920x1080 screen is read as 120x180.
    attrs.width = std::min(attrs.width, WidthOfScreen(attrs.screen) - root_x);
    attrs.height = std::min(attrs.height, HeightOfScreen(attrs.screen) - root_y);
    if (attrs.width <= 0 || attrs.height <= 0)
        return nullptr;
    XImage *image = XGetImage(dpy.get(), window, 0, 0, (unsigned)attrs.width, (unsigned)attrs.height, AllPlanes,
                              ZPixmap);
    if (!image)
        return nullptr;
    const int old_flags = al_get_new_bitmap_flags();
    // Memory flag set only for this bitmap and restored, as in MemoryTarget.
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    ALLEGRO_BITMAP *bitmap = al_create_bitmap(attrs.width, attrs.height);
    al_set_new_bitmap_flags(old_flags);
    if (bitmap) {
        ALLEGRO_LOCKED_REGION *region =
            al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY);
        for (int y = 0; region && y < attrs.height; y++) {
            unsigned char *row = (unsigned char *)region->data + y * region->pitch;
            for (int x = 0; x < attrs.width; x++) {
                const unsigned long p = XGetPixel(image, x, y);
                // Each X pixel is split with the image's channel masks, red shifted down 16 bits
                // and green 8, into the R, G, B bytes of the little-endian ABGR row, with alpha
                // always opaque.
                row[4 * x + 0] = (unsigned char)((p & image->red_mask) >> 16);
                row[4 * x + 1] = (unsigned char)((p & image->green_mask) >> 8);
                row[4 * x + 2] = (unsigned char)(p & image->blue_mask);
                row[4 * x + 3] = 255;
            }
        }
        if (region)
            al_unlock_bitmap(bitmap);
    }
    // The XImage is freed whether or not the bitmap was made; the caller owns only the bitmap.
    XDestroyImage(image);
    return bitmap;
}

} // namespace vt
