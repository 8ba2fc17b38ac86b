/* Folder imports (".bru" files and the Bruno YAML layout) of a small tree made from the input: parts separated
 * by NUL bytes, each "relative/path" then a line feed then the file's bytes (a path ending in "/" makes only a
 * folder). Path components keep letters, digits, ".", "_" and "-"; "." and ".." are dropped. Each
 * collection imported is saved, and the file must load into the same file. */
#include <stdint.h>
#include <sys/stat.h>

#include "fuzz_core.h"
#include "vesk_import.h"

namespace {

/* The path's usable components, at most four deep. */
std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> out;
    std::string part;
    for (size_t i = 0; i <= path.size() && out.size() < 4; i++) {
        const char c = i < path.size() ? path[i] : '/';
        if (c == '/') {
            if (!part.empty() && part != "." && part != "..")
                out.push_back(part);
            part.clear();
        } else if (isalnum((unsigned char)c) || c == '.' || c == '_' || c == '-') {
            part += c;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string root = fz::scratch() + "/tree";
    fz::remove_tree(root);
    mkdir(root.c_str(), 0700);
    for (const std::string &entry : fz::split(data, size, '\0', 24)) {
        const size_t lf = entry.find('\n');
        const std::string name = entry.substr(0, lf);
        const std::vector<std::string> parts = components(name);
        if (parts.empty())
            continue;
        const bool folder_only = name.back() == '/';
        std::string path = root;
        for (size_t i = 0; i < parts.size(); i++) {
            path += "/" + parts[i];
            if (i + 1 < parts.size() || folder_only)
                mkdir(path.c_str(), 0700);
        }
        if (!folder_only) {
            const std::string bytes = lf == std::string::npos ? "" : entry.substr(lf + 1);
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
                fz::write_file(path, bytes.data(), bytes.size());
        }
    }

    for (int (*import)(const char *, VESK_COLLECTION **) : {vesk_import_bruno_dir, vesk_import_bruno_yaml_dir}) {
        VESK_COLLECTION *collection = nullptr;
        if (import(root.c_str(), &collection) == 0 && collection) {
            fz::collection_round_trip(collection);
            vesk_collection_free(&collection);
        }
    }
    return 0;
}
