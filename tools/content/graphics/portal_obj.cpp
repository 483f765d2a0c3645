/*
 * Turns the cell and portal records of an XMB tree into OBJ text. DumpPortalObj walks both tables
 * with ForEachItem, starts a group for a record and hands its shapes to WriteShape, which appends
 * to one shared ObjWriter. The writer's running vertex count ties the shapes together: indices in
 * the data start at 0 in each shape, while OBJ numbers vertices through the whole text. The
 * caller's string is set only when every shape went through.
 */
#include "tools/content/graphics/portal_obj.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct ObjWriter {
    std::string text;
    size_t vertices = 0;  // written so far; OBJ numbers them from 1

    // Cuts a line off at 255 characters, so it serves the short vertex lines; group names and
    // faces have no length limit and are appended to text directly.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        text += line;
    }
};

// A record without a single string value in "__Name" still gets a group, called "unnamed".
const char* NameOf(const oxXMBNode& item) {
    const oxXMBNode name = item.GetChildByName("__Name");
    return name.HasValue() && !name.IsArray() && name.GetType() == kXmbString
               ? reinterpret_cast<const char*>(name.GetValue())
               : "unnamed";
}

// A shape's vertices, then each primitive's indices as a face.
bool WriteShape(ObjWriter& obj, const oxXMBNode& shape, int32_t firstPrimitiveOnly, const char* what,
                std::string* error) {
    // A vertex takes four floats and the fourth is not written. The division drops an incomplete
    // last one: 10 floats give 2 vertices.
    const oxXMBNode vertices = shape.GetChildByName("Vertices_");
    const int32_t count = vertices.IsArray() ? vertices.GetArraySize() / 4 : 0;
    for (int32_t i = 0; i < count; ++i)
        obj.Line("v %g %g %g\n", vertices.GetArrayItem(4 * i).GetFloat(),
                 vertices.GetArrayItem(4 * i + 1).GetFloat(), vertices.GetArrayItem(4 * i + 2).GetFloat());
    const oxXMBNode primitives = shape.GetChildByName("Primitives");
    int32_t faces = primitives.IsArray() ? primitives.GetArraySize() : 0;
    if (firstPrimitiveOnly && faces > 1) faces = 1;
    for (int32_t f = 0; f < faces; ++f) {
        const oxXMBNode indices = primitives.GetArrayItem(f).GetChildByName("Vertices_");
        const int32_t n = indices.IsArray() ? indices.GetArraySize() : 0;
        std::string face = "f";
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t index = indices.GetArrayItem(i).GetUInt32();
            // Checked before the shift to file numbering, because a bad index could then quietly
            // name a vertex of another shape.
            if (index >= uint32_t(count)) {
                *error = std::string(what) + ": face " + std::to_string(f) + " names vertex " +
                         std::to_string(index) + " of " + std::to_string(count);
                return false;
            }
            // With 8 vertices written by earlier shapes, index 2 becomes 8 + 2 + 1 = 11.
            face += " " + std::to_string(obj.vertices + index + 1);
        }
        obj.text += face + "\n";
    }
    // Moves on only after the faces, which need the count as it stood before this shape.
    obj.vertices += size_t(count);
    return true;
}

// Every item of the table's arrays.
template <class Visit>
bool ForEachItem(const oxXMBNode& table, Visit visit) {
    for (int32_t c = 0; c < table.GetChildCount(); ++c) {
        const oxXMBNode array = table.GetChild(c);
        if (!array.IsArray()) continue;
        for (int32_t i = 0; i < array.GetArraySize(); ++i)
            if (!visit(array.GetArrayItem(i))) return false;
    }
    return true;
}

}  // namespace

bool DumpPortalObj(const oxXMBNode& root, std::string* out, std::string* error) {
    const oxXMBNode cells = root.GetChildByName("PortalCell");
    const oxXMBNode portals = root.GetChildByName("Portal");
    if (!cells.HasValue() && !portals.HasValue()) {
        *error = "the tree holds no \"PortalCell\" or \"Portal\" table";
        return false;
    }
    ObjWriter obj;
    obj.text = "# portal cells and portals\n";
    const bool ok = ForEachItem(cells,
                                [&](const oxXMBNode& item) {
                                    const std::string what = std::string("cell ") + NameOf(item);
                                    obj.text += "g " + what + "\n";
                                    const oxXMBNode meshes = item.GetChildByName("ConvexMeshes");
                                    for (int32_t m = 0; meshes.IsArray() && m < meshes.GetArraySize(); ++m)
                                        if (!WriteShape(obj, meshes.GetArrayItem(m), 0, what.c_str(), error))
                                            return false;
                                    return true;
                                }) &&
                    ForEachItem(portals, [&](const oxXMBNode& item) {
                        const std::string what = std::string("portal ") + NameOf(item);
                        obj.text += "g " + what + "\n";
                        return WriteShape(obj, item.GetChildByName("NGone"), 1, what.c_str(), error);
                    });
    // A failed cell or portal leaves the caller's string untouched.
    if (ok) *out = obj.text;
    return ok;
}
