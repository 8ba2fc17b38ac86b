/* Collections and requests as short texts, so tests of the importers can compare whole trees at once. */
#ifndef VESK_COLLECTION_TEXT_H
#define VESK_COLLECTION_TEXT_H

#include <string>

#include "k_list.h"
#include "k_str.h"
#include "vesk_collection.h"

namespace vt {

/* The bytes of a K_STR; "" for NULL. */
inline std::string text_of(const K_STR *s)
{
    return s && s->data ? std::string(s->data, s->written) : "";
}

/* A folder as "name{request urls...,subfolders...}", in list order. */
inline std::string tree_of(const VESK_FOLDER *f)
{
    std::string out = std::string(f->name) + "{";
    bool first = true;
    list_foreach(node, f->requests)
    {
        out += (first ? "" : ",") + text_of(static_cast<VESK_REQUEST *>(node->ptr)->url);
        first = false;
    }
    list_foreach(node, f->subfolders)
    {
        out += (first ? "" : ",") + tree_of(static_cast<VESK_FOLDER *>(node->ptr));
        first = false;
    }
    return out + "}";
}

/* A collection as "name:" followed by its top-level folders. */
inline std::string tree_of(const VESK_COLLECTION *c)
{
    std::string out = std::string(c->name) + ":";
    list_foreach(node, c->folders) out += tree_of(static_cast<VESK_FOLDER *>(node->ptr));
    return out;
}

} // namespace vt

#endif
