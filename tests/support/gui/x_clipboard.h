/* Another X client owning a selection (the CLIPBOARD unless told otherwise): xclip serves the given bytes
 * (through a file) until stopped, as a program the user copied or selected from would. */
#ifndef VESK_X_CLIPBOARD_H
#define VESK_X_CLIPBOARD_H

#include <poll.h>
#include <stdio.h>

#include <string>

#include "gui_program.h"
#include "run_capture.h"

namespace vt {

class XClipboardOwner {
public:
    /* What the selection ("clipboard", "primary") holds now, as any client reads it. */
    static std::string read(const std::string &selection = "clipboard")
    {
        std::string out;
        run_capture({"xclip", "-o", "-selection", selection}, "", &out, 10000);
        return out;
    }
    /* Writes the bytes to path and lets xclip serve them; true once the selection reads them back. */
    bool offer(const std::string &bytes, const std::string &path, const std::string &selection = "clipboard")
    {
        FILE *f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (fclose(f) != 0 || !written)
            return false;
        owner_.stop();
        if (!owner_.start({"xclip", "-quiet", "-selection", selection, "-i", path}))
            return false;
        for (int i = 0; i < 100; i++) {
            if (read(selection) == bytes)
                return true;
            poll(nullptr, 0, 100);
        }
        return false;
    }
    void stop() { owner_.stop(); }

private:
    GuiProgram owner_;
};

} // namespace vt

#endif
