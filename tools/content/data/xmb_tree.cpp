/*
 * Converts data trees both ways between JSON and the binary XMBF image. Building reads JSON into
 * an XmbTree, checks it there, then describes the layouts of the whole tree before writing any
 * value, because slot sizes and offsets come from the descriptors. Dumping walks an already opened
 * oxXMBNode and gives JSON in the shape that the reader takes. The three worker classes each keep
 * their state for a single run, and report a failure by filling the caller's error string and
 * returning false, which the callers pass straight up.
 */
#include "tools/content/data/xmb_tree.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// Indexed by type code, in the same order as the widths in Width() and the limits in Integer(); a
// change of order here has to be made in those tables too.
const char* const kTypeNames[] = {"OBJECT", "BOOL",   "SINT8",  "SINT16", "SINT32", "SINT64", "UINT8",
                                  "UINT16", "UINT32", "UINT64", "FLOAT",  "DOUBLE", "STRING", "VIRTUAL"};

// Both limits are the largest numbers that fit the fields packed by Add(): 11 bits for the child
// count (2^11 - 1 = 2047) and 17 bits for the value size (2^17 - 1 = 131071). A larger number
// would spill into the neighbouring field or off the word.
constexpr uint32_t kMaxChildren = 2047;
constexpr uint32_t kMaxValueSize = 131071;
// Marks a STRING slot that has no string. An empty string is different: it has a real offset, to a
// single zero byte.
constexpr uint32_t kNoString = 0xFFFFFFFFu;

// Bytes of a value in its slot. OBJECT gives 0 because its size is the sum of its children's
// slots, worked out in Describe(); STRING is a 4-byte offset and VIRTUAL a 4-byte descriptor index
// followed by a 4-byte offset.
size_t Width(uint32_t type) {
    static const size_t widths[] = {0, 1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 4, 8};
    return type < 14 ? widths[type] : 0;
}

// ---------------------------------------------------------------------------------------------------
// JSON to tree

class TreeReader {
  public:
    explicit TreeReader(std::string* error) : error_(error) {}

    // Fills *n from one JSON node and recurses through Children() and Element(). The values held
    // in VIRTUAL slots have no name of their own, so they are read with named = false.
    bool Node(const JsonValue& j, bool named, const std::string& path, XmbTree* n) {
        if (!j.Is(JsonValue::Kind::kObject)) return Fail(path, "a node must be a JSON object");
        if (named) {
            const JsonValue* name = j.Find("name");
            if (!name || !name->Is(JsonValue::Kind::kString))
                return Fail(path, "a node needs a \"name\" string");
            n->name = name->text;
        }
        // The path in error messages grows with the nesting: a field x in an element of array a
        // under root r is reported as "/r/a[]/x", and an unnamed value adds "/[]".
        std::string here = path + "/" + (named ? n->name : std::string("[]"));
        const JsonValue* type = j.Find("type");
        if (!type || !type->Is(JsonValue::Kind::kString)) return Fail(here, "a node needs a \"type\" string");
        const JsonValue* children = j.Find("children");
        const JsonValue* array = j.Find("array");
        n->isArray = array && array->Is(JsonValue::Kind::kBool) && array->boolean;
        // The presence of "children" outweighs the type name, so {"type": "STRING", "children":
        // []} is an OBJECT whose layout is called STRING. An array without "children" becomes an
        // array of records only when its type is not a known name. TypeCode() stores the code as a
        // side effect when it succeeds.
        if (children || (n->isArray && !TypeCode(type->text, &n->type))) {
            n->type = kXmbObject;  // a layout's name: an OBJECT, or an array of OBJECT elements
            n->layout = type->text;
            // The dumper treats an empty layout name as a sign of a damaged image, so none may be
            // written.
            if (n->layout.empty()) return Fail(here, "a layout needs a type name");
        } else if (!TypeCode(type->text, &n->type)) {
            return Fail(here, "unknown type \"" + type->text + "\" (an OBJECT needs \"children\")");
        }
        if (n->type == kXmbVirtual) {
            const JsonValue* layout = j.Find("layout");
            n->layout = layout && layout->Is(JsonValue::Kind::kString) ? layout->text : "VIRTUAL";
        }
        if (n->isArray) {
            const JsonValue* values = j.Find("values");
            if (!values || !values->Is(JsonValue::Kind::kArray))
                return Fail(here, "an array needs \"values\"");
            for (const JsonValue& item : values->items) {
                // The element is added first and filled in place; on failure the half-built tree
                // stays behind in the caller's object.
                n->children.emplace_back();
                if (!Element(item, *n, here, &n->children.back())) return false;
            }
            const JsonValue* fields = j.Find("fields");
            // An array of records with no elements would lose its layout, so "fields" supplies one
            // as a prototype. It is ignored when there are elements, as they show the layout
            // themselves.
            if (fields && n->type == kXmbObject && n->children.empty()) {
                if (!fields->Is(JsonValue::Kind::kArray)) return Fail(here, "\"fields\" must be an array");
                n->prototype.emplace_back();
                XmbTree& p = n->prototype.back();
                p.type = kXmbObject;
                p.layout = n->layout;
                return Children(fields, here + "{fields}", &p);
            }
            return true;
        }
        // A type of OBJECT that is not an array can only have come from the "children" branch
        // above, so children is not null here.
        if (n->type == kXmbObject) return Children(children, here, n);
        if (n->type == kXmbString && j.Find("hex")) return RawBytes(j, here, n);
        const JsonValue* value = j.Find("value");
        if (!value) return Fail(here, "a value is missing (use null for none)");
        // A VIRTUAL node keeps its value as a single child, which carries its own type; the node
        // itself keeps only the slot's layout name.
        if (n->type == kXmbVirtual) {
            n->children.emplace_back();
            XmbTree& v = n->children.back();
            if (!Node(*value, false, here, &v)) return false;
            return VirtualValue(v, here);
        }
        return Plain(*value, n->type, here, n);
    }

  private:
    bool Fail(const std::string& path, const std::string& what) {
        *error_ = (path.empty() ? std::string("/") : path) + ": " + what;
        return false;
    }

    // Raw data held as a STRING's bytes: {"type": "STRING", "hex": "00003C00", "repeat": 66049} is the
    // bytes of "hex" written "repeat" times (once without it), for large binary fields such as vertex data.
    bool RawBytes(const JsonValue& j, const std::string& path, XmbTree* n) {
        const JsonValue* hex = j.Find("hex");
        if (!hex->Is(JsonValue::Kind::kString) || hex->text.size() % 2)
            return Fail(path, "\"hex\" must be a string of hex digit pairs");
        std::string bytes;
        for (size_t i = 0; i < hex->text.size(); i += 2) {
            unsigned value = 0;
            const auto r = std::from_chars(hex->text.data() + i, hex->text.data() + i + 2, value, 16);
            // The end pointer is checked as well because from_chars stops quietly at the first bad
            // character: "1g" would otherwise parse as 1.
            if (r.ec != std::errc() || r.ptr != hex->text.data() + i + 2)
                return Fail(path, "\"hex\" must be a string of hex digit pairs");
            bytes.push_back(static_cast<char>(value));
        }
        // Without "repeat" the bytes are written once; a repeat of 0 gives an empty string, which
        // still counts as a string.
        uint64_t repeat = 1;
        if (const JsonValue* times = j.Find("repeat")) {
            if (!times->Is(JsonValue::Kind::kNumber)) return Fail(path, "\"repeat\" must be a number");
            repeat = std::strtoull(times->text.c_str(), nullptr, 10);
        }
        if (repeat * bytes.size() > (uint64_t(1) << 28)) return Fail(path, "raw data of more than 256 MB");
        n->text.reserve(static_cast<size_t>(repeat * bytes.size()));
        for (uint64_t i = 0; i < repeat; ++i)
            n->text += bytes;
        return true;
    }

    // A VIRTUAL slot points at its value: a single value that is no VIRTUAL one, and a STRING only with a
    // string (a slot cannot point at no string).
    bool VirtualValue(const XmbTree& v, const std::string& path) {
        if (v.isArray || v.type == kXmbVirtual)
            return Fail(path, "a VIRTUAL value is a single non-VIRTUAL value");
        if (v.type == kXmbString && !v.hasValue) return Fail(path, "a VIRTUAL STRING value needs a string");
        return true;
    }

    // Starts at 1, so "OBJECT" is never found: records are recognised by "children" or by an
    // array's unknown type name. *code is left alone when nothing matches.
    static bool TypeCode(const std::string& name, uint32_t* code) {
        for (uint32_t t = 1; t < 14; ++t) {
            if (name == kTypeNames[t]) {
                *code = t;
                return true;
            }
        }
        return false;
    }

    // A null list marks the object as having no value, while an empty list leaves hasValue alone.
    // The root check depends on this difference, though for a nested object both end up as the
    // same descriptor: no children and size 0.
    bool Children(const JsonValue* children, const std::string& path, XmbTree* n) {
        if (children->Is(JsonValue::Kind::kNull)) {
            n->hasValue = false;
            return true;
        }
        if (!children->Is(JsonValue::Kind::kArray))
            return Fail(path, "\"children\" must be an array or null");
        for (const JsonValue& c : children->items) {
            n->children.emplace_back();
            if (!Node(c, true, path, &n->children.back())) return false;
        }
        return true;
    }

    // Reads one array element, whose type comes from the array rather than from the item. Only
    // VIRTUAL elements state their own type, since each may hold a different one; scalars and
    // strings are bare JSON values.
    bool Element(const JsonValue& item, const XmbTree& array, const std::string& path, XmbTree* e) {
        e->type = array.type;
        if (array.type == kXmbVirtual) {
            if (!Node(item, false, path, e)) return false;
            return VirtualValue(*e, path);
        }
        if (array.type == kXmbObject) {
            e->layout = array.layout;
            const JsonValue* children = item.Find("children");
            // Records in an array share one descriptor, so an element has to bring its list of
            // fields; null is not taken as an empty record.
            if (!children || children->Is(JsonValue::Kind::kNull)) {
                return Fail(path, "an OBJECT element needs {\"children\": [...]}");
            }
            return Children(children, path + "[]", e);
        }
        // Array elements are packed at a fixed width with no room for a "none" mark. Strings are
        // exempt because their slot can hold kNoString.
        if (item.Is(JsonValue::Kind::kNull) && array.type != kXmbString) {
            return Fail(path, "scalar array elements cannot be null");
        }
        return Plain(item, array.type, path, e);
    }

    // A scalar or string value.
    bool Plain(const JsonValue& v, uint32_t type, const std::string& path, XmbTree* n) {
        if (v.Is(JsonValue::Kind::kNull)) {
            n->hasValue = false;
            return true;
        }
        if (type == kXmbString) {
            if (!v.Is(JsonValue::Kind::kString)) return Fail(path, "a STRING value must be a string or null");
            n->text = v.text;
            return true;
        }
        if (type == kXmbFloat || type == kXmbDouble) return Floating(v, type, path, n);
        // JSON true and false are for BOOL alone. A BOOL may also be a number from 0 to 255, which
        // goes on to Integer(), so that odd bytes from a dump can be read back.
        if (type == kXmbBool && v.Is(JsonValue::Kind::kBool)) {
            n->bits = v.boolean;
            return true;
        }
        return Integer(v, type, path, n);
    }

    // Stores the bit pattern of the number in n->bits, a FLOAT in the low 32 bits. JSON has no
    // literals for NaN and infinity, so they come as strings, the same ones the dumper writes.
    bool Floating(const JsonValue& v, uint32_t type, const std::string& path, XmbTree* n) {
        double d;
        if (v.Is(JsonValue::Kind::kString) && (v.text == "nan" || v.text == "inf" || v.text == "-inf")) {
            d = v.text == "nan" ? NAN : v.text == "inf" ? INFINITY : -INFINITY;
        } else if (v.Is(JsonValue::Kind::kNumber)) {
            d = std::strtod(v.text.c_str(), nullptr);
        } else {
            return Fail(path, "a float must be a number, \"nan\", \"inf\" or \"-inf\"");
        }
        if (type == kXmbFloat) {
            // The text is parsed directly as a float: going through a double would round twice and
            // could give a neighbouring value.
            float f =
                v.Is(JsonValue::Kind::kNumber) ? std::strtof(v.text.c_str(), nullptr) : static_cast<float>(d);
            uint32_t b;
            std::memcpy(&b, &f, 4);
            n->bits = b;
        } else {
            std::memcpy(&n->bits, &d, 8);
        }
        return true;
    }

    // Reads a BOOL or integer of type code 1 to 9, the range that the limit tables below cover.
    // Decimal numbers must be plain digits, so "1.0" and "1e3" are refused.
    bool Integer(const JsonValue& v, uint32_t type, const std::string& path, XmbTree* n) {
        const std::string& t = v.text;
        bool hex =
            v.Is(JsonValue::Kind::kString) && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
        if (!hex && !v.Is(JsonValue::Kind::kNumber))
            return Fail(path, "an integer must be a number or \"0x...\"");
        // from_chars does not accept a "0x" prefix, so it is skipped and the base passed instead.
        const char* first = t.data() + (hex ? 2 : 0);
        const char* last = t.data() + t.size();
        bool negative = !hex && t[0] == '-';
        std::from_chars_result r;
        // Negative numbers take a signed parse and the rest an unsigned one, so that the full
        // ranges of both SINT64 and UINT64 can be read.
        if (negative) {
            int64_t value = 0;
            r = std::from_chars(first, last, value);
            n->bits = static_cast<uint64_t>(value);
        } else {
            r = std::from_chars(first, last, n->bits, hex ? 16 : 10);
        }
        if (r.ec != std::errc() || r.ptr != last)
            return Fail(path, "\"" + t + "\" is not a whole number in range");
        static const int64_t lows[] = {0, 0, -128, -32768, INT32_MIN, INT64_MIN, 0, 0, 0, 0};
        static const uint64_t highs[] = {0,         255, 127,   32767,      INT32_MAX,
                                         INT64_MAX, 255, 65535, UINT32_MAX, UINT64_MAX};
        // Hex counts as a positive number, not as a bit pattern: "0xFF" is 255 and is too large
        // for SINT8, where -1 has to be written as such. A negative number for an unsigned type
        // fails against its low of 0.
        bool fits = negative ? static_cast<int64_t>(n->bits) >= lows[type] : n->bits <= highs[type];
        if (!fits) return Fail(path, "\"" + t + "\" does not fit in " + kTypeNames[type]);
        // Drops the sign extension above the type's width: -2 as SINT16 becomes 0xFFFE. Eight-byte
        // types are left out because a shift by 64 is undefined.
        if (Width(type) < 8) n->bits &= (uint64_t{1} << (8 * Width(type))) - 1;
        return true;
    }

    std::string* error_;
};

// ---------------------------------------------------------------------------------------------------
// Tree to image

class ImageWriter {
  public:
    ImageWriter(bool bigEndian, std::string* error) : big_(bigEndian), error_(error) {}

    // Describes first, then writes values, then assembles the sections. *image is not touched
    // until all checks have passed, so a failed call leaves it as it was.
    bool Write(const XmbTree& root, std::vector<uint8_t>* image) {
        if (root.type != kXmbObject || root.isArray || !root.hasValue)
            return Fail(root, "the root must be an OBJECT with children");
        uint32_t rootDescriptor;
        if (!Describe(root, &rootDescriptor)) return false;
        // The root's value takes the start of the value section, at offset 0. Everything reached
        // through an offset is appended behind it while the slots are filled.
        values_.resize(sizes_[rootDescriptor]);
        WriteObject(root, 0);
        // Offsets are cut to 32 bits as they are made; this later check rejects a result in which
        // any of them could have wrapped.
        if (values_.size() > UINT32_MAX) return Fail(root, "the values take more than 4 GiB");

        // The root's name has to enter the pool before the pool's size is used below for the
        // table's offset.
        uint32_t rootName = Name(root.name);
        std::vector<uint8_t> nodes;
        for (const auto& d : descriptors_) {
            Put32(nodes, d.word0);
            Put32(nodes, d.nameOffset);
            for (const auto& [name, word] : d.children) {
                Put32(nodes, big_ ? word : name);  // big-endian: one 64-bit quantity, child word high
                Put32(nodes, big_ ? name : word);
            }
        }
        image->assign({'X', 'M', 'B', 'F', 0, 0, 0, 0});
        // The header is 8 bytes plus five 32-bit words, hence 28. The sections follow each other
        // without padding: with 100 bytes of strings the table starts at 128.
        uint32_t pool = 28, table = pool + static_cast<uint32_t>(strings_.size());
        // In order: the offsets in the image of the strings, descriptors and values, then the
        // root's name as an offset into the strings and its descriptor as a word index into the
        // table.
        for (uint32_t w :
             {pool, table, table + static_cast<uint32_t>(nodes.size()), rootName, rootDescriptor}) {
            Put32(*image, w);
        }
        image->insert(image->end(), strings_.begin(), strings_.end());
        image->insert(image->end(), nodes.begin(), nodes.end());
        image->insert(image->end(), values_.begin(), values_.end());
        return true;
    }

  private:
    struct Descriptor {
        uint32_t word0;
        uint32_t nameOffset;
        std::vector<std::pair<uint32_t, uint32_t>> children;  // name offset, child word
    };

    bool Fail(const XmbTree& n, const std::string& what) {
        *error_ = "\"" + n.name + "\": " + what;
        return false;
    }

    // Returns the offset of a string in the pool, adding it with its terminator when new. Node
    // names and type names share the pool, so equal texts share one offset.
    uint32_t Name(const std::string& s) {
        auto [it, added] = names_.try_emplace(s, static_cast<uint32_t>(strings_.size()));
        if (added) strings_.insert(strings_.end(), s.c_str(), s.c_str() + s.size() + 1);
        return it->second;
    }

    // Returns the index of a descriptor, adding it only if no equal one exists. Since children are
    // given by their own indices, two nodes get the same index exactly when their whole layouts
    // agree.
    uint32_t Add(uint32_t type, uint32_t valueSize, const std::string& typeName,
                 std::vector<std::pair<uint32_t, uint32_t>> children) {
        // Bits 0-3 hold the type, 4-14 the child count and 15-31 the value size. An OBJECT with 2
        // children and 8 bytes gives 2 << 4 | 8 << 15 = 0x40020. The count is read before the
        // move, as braces evaluate from left to right.
        Descriptor d{type | static_cast<uint32_t>(children.size()) << 4 | valueSize << 15, Name(typeName),
                     std::move(children)};
        std::vector<uint32_t> key = {d.word0, d.nameOffset};
        for (const auto& [name, word] : d.children)
            key.insert(key.end(), {name, word});
        auto [it, added] = unique_.try_emplace(key, nextIndex_);
        if (added) {
            descriptors_.push_back(d);
            sizes_[nextIndex_] = valueSize;
            // Indices count 32-bit words, not descriptors: two words of its own and two for each
            // child. After a descriptor with 3 children at index 10, the next one is at 18. This
            // must match what Write() emits.
            nextIndex_ += 2 + 2 * static_cast<uint32_t>(d.children.size());
        }
        return it->second;
    }

    // The descriptor of a node's slot (of one element for an array), memoised per node.
    bool Describe(const XmbTree& n, uint32_t* index) {
        // Nodes are known by address, so the tree must neither move nor change between describing
        // and writing.
        if (auto it = memo_.find(&n); it != memo_.end()) return *index = it->second, true;
        if (n.isArray) {
            if (n.type == kXmbObject || n.type == kXmbVirtual) {
                uint32_t element = 0;
                // Elements are described for VIRTUAL arrays too, although the array's descriptor
                // does not depend on them: AppendArray() looks up each element's index later.
                for (size_t i = 0; i < n.children.size(); ++i) {
                    uint32_t e;
                    if (!Describe(n.children[i], &e)) return false;
                    // A null scalar makes a layout of its own, because its size is 0. Records with
                    // 5 in one element and null in another for the same field are therefore
                    // refused.
                    if (n.type == kXmbObject && i > 0 && e != element)
                        return Fail(n, "OBJECT elements differ in layout");
                    element = e;
                }
                if (n.type == kXmbVirtual) {
                    element = Add(kXmbVirtual, 8, n.layout, {});
                } else if (n.children.empty() && !n.prototype.empty()) {
                    if (!Describe(n.prototype[0], &element)) return false;
                } else if (n.children.empty()) {
                    element = Add(kXmbObject, 0, n.layout, {});
                }
                *index = element;
            } else {
                *index = Add(n.type, static_cast<uint32_t>(Width(n.type)), kTypeNames[n.type], {});
            }
        } else if (n.type == kXmbVirtual) {
            uint32_t value;
            // Trees can also be built directly with XmbTree's functions, without the checks of the
            // JSON reader.
            if (n.children.size() != 1) return Fail(n, "a VIRTUAL slot holds one value");
            if (!Describe(n.children[0], &value)) return false;
            *index = Add(kXmbVirtual, 8, n.layout, {});
        } else if (n.type == kXmbObject) {
            if (n.children.size() > kMaxChildren) return Fail(n, "more than 2047 children");
            std::vector<std::pair<uint32_t, uint32_t>> entries;
            uint64_t size = 0;
            for (const XmbTree& c : n.children) {
                uint32_t d;
                if (!Describe(c, &d)) return false;
                // The top bit of the child word tells an array from a single value, as both use
                // the descriptor of the value or element itself.
                entries.emplace_back(Name(c.name), d | (c.isArray ? 0x80000000u : 0));
                size += SlotSize(c, d);
            }
            // An object without a value takes no room in its parent, whatever children it was
            // given.
            if (!n.hasValue) {
                entries.clear();
                size = 0;
            }
            if (size > kMaxValueSize) return Fail(n, "its value takes more than 131071 bytes");
            *index = Add(kXmbObject, static_cast<uint32_t>(size), n.layout, std::move(entries));
        } else {
            // A null scalar has size 0 and takes no bytes in its parent, which is how it is told
            // from a 0. A STRING keeps its 4 bytes in both cases, since kNoString marks a missing
            // one there.
            uint32_t size = n.hasValue || n.type == kXmbString ? static_cast<uint32_t>(Width(n.type)) : 0;
            *index = Add(n.type, size, kTypeNames[n.type], {});
        }
        memo_[&n] = *index;
        return true;
    }

    // Bytes that a child takes inside its parent: an array is a 4-byte count and a 4-byte offset,
    // and a nested object lies inline in full. Slots are not aligned: a UINT8 followed by a UINT32
    // sit at 0 and 1, and the object takes 5 bytes.
    uint32_t SlotSize(const XmbTree& c, uint32_t descriptor) const {
        return c.isArray ? 8 : c.type == kXmbString ? 4 : sizes_.at(descriptor);
    }

    // For an array, memo_ holds the descriptor of one element, so the size found there is the
    // stride.
    uint32_t ElementSize(const XmbTree& a) const {
        if (a.type == kXmbString) return 4;
        if (a.type == kXmbVirtual) return 8;
        return sizes_.at(memo_.at(&a));
    }

    void Put32(std::vector<uint8_t>& out, uint32_t v) const {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (big_ ? 24 - 8 * i : 8 * i)));
    }
    // Writes the low width bytes of v. For 0x0102 and width 2, big-endian gives 01 02 and
    // little-endian 02 01. The room must already exist.
    void PutAt(size_t at, uint64_t v, size_t width) {
        for (size_t i = 0; i < width; ++i)
            values_[at + i] = static_cast<uint8_t>(v >> (8 * (big_ ? width - 1 - i : i)));
    }
    // Appends zeroed bytes and returns where they start. The buffer may move, so positions in
    // values_ are kept as offsets, never as pointers.
    size_t Grow(size_t bytes) {
        size_t at = values_.size();
        values_.resize(at + bytes);
        return at;
    }
    // Copies by size rather than up to the first zero, as raw binary data may contain zero bytes.
    // Equal texts are not shared here, unlike in the name pool.
    uint32_t Text(const std::string& s) {
        size_t at = Grow(s.size() + 1);
        std::memcpy(values_.data() + at, s.c_str(), s.size() + 1);
        return static_cast<uint32_t>(at);
    }

    // Fills the slots of an object whose room has been reserved at offset at. The steps must agree
    // with the sum in Describe(), so both use SlotSize().
    void WriteObject(const XmbTree& n, size_t at) {
        for (const XmbTree& c : n.children) {
            WriteSlot(c, at);
            at += SlotSize(c, memo_.at(&c));
        }
    }

    void WriteSlot(const XmbTree& c, size_t at) {
        if (c.isArray) {
            PutAt(at, c.children.size(), 4);
            // AppendArray() runs before PutAt() is entered, so values_ has already grown by the
            // time the offset is stored.
            PutAt(at + 4, AppendArray(c), 4);
        } else if (c.type == kXmbString) {
            PutAt(at, c.hasValue ? Text(c.text) : kNoString, 4);
        } else if (c.type == kXmbVirtual) {
            PutAt(at, memo_.at(&c.children[0]), 4);
            PutAt(at + 4, AppendValue(c.children[0]), 4);
        } else if (c.type == kXmbObject) {
            // An object without a value may still have children in the tree, but no room was
            // reserved for them; writing them would overwrite the slots that follow.
            if (sizes_.at(memo_.at(&c)) > 0) WriteObject(c, at);
        } else if (c.hasValue) {
            PutAt(at, c.bits, Width(c.type));
        }
    }

    // A value reached through an offset (a VIRTUAL slot's value).
    uint32_t AppendValue(const XmbTree& v) {
        if (v.type == kXmbString) return v.hasValue ? Text(v.text) : static_cast<uint32_t>(values_.size());
        size_t at = Grow(sizes_.at(memo_.at(&v)));
        if (v.type == kXmbObject) {
            WriteObject(v, at);
        } else if (v.hasValue) {
            PutAt(at, v.bits, Width(v.type));
        }
        return static_cast<uint32_t>(at);
    }

    uint32_t AppendArray(const XmbTree& a) {
        size_t size = ElementSize(a);
        // The whole block is reserved first, so that the elements stay contiguous while their
        // texts and nested arrays go behind it. Three strings take 12 bytes of offsets, then the
        // texts. An empty array reserves nothing and gets the current end as its offset.
        size_t at = Grow(size * a.children.size());
        for (size_t i = 0; i < a.children.size(); ++i) {
            const XmbTree& e = a.children[i];
            size_t slot = at + i * size;
            if (a.type == kXmbString) {
                PutAt(slot, e.hasValue ? Text(e.text) : kNoString, 4);
            } else if (a.type == kXmbVirtual) {
                PutAt(slot, memo_.at(&e), 4);
                PutAt(slot + 4, AppendValue(e), 4);
            } else if (a.type == kXmbObject) {
                WriteObject(e, slot);
            } else {
                PutAt(slot, e.bits, size);
            }
        }
        return static_cast<uint32_t>(at);
    }

    bool big_;
    std::string* error_;
    std::vector<uint8_t> strings_;
    std::map<std::string, uint32_t> names_;
    std::vector<Descriptor> descriptors_;
    // Keyed by the descriptor's words, with the child pairs flattened into one list; the value is
    // its word index.
    std::map<std::vector<uint32_t>, uint32_t> unique_;
    std::unordered_map<uint32_t, uint32_t> sizes_;  // value size by descriptor index
    // The descriptor index of each node described so far; for an array, that of its elements.
    std::unordered_map<const XmbTree*, uint32_t> memo_;
    // Word index that the next new descriptor will get.
    uint32_t nextIndex_ = 0;
    std::vector<uint8_t> values_;
};

// ---------------------------------------------------------------------------------------------------
// Image to JSON

class Dumper {
  public:
    // The budget bounds the total number of nodes visited in proportion to the image: 1000 bytes
    // allow 17024. Descriptors and values can be shared, so a small image could otherwise unfold
    // into an enormous tree even within the depth limit.
    Dumper(size_t imageSize, std::string* error) : budget_(16 * uint64_t{imageSize} + 1024), error_(error) {}

    bool Root(const oxXMBNode& root, JsonValue* out) {
        *out = JsonValue::Object();
        out->Add("name", JsonValue::String(root.GetName()));
        std::string type;
        if (!TypeName(root, root.GetTypeName(), &type)) return false;
        out->Add("type", JsonValue::String(type));
        return Children(root, &out->Add("children", JsonValue::Array()), 0);
    }

  private:
    static constexpr int kMaxDepth = 256;

    bool Fail(const std::string& what) {
        *error_ = what;
        return false;
    }
    // The name of a layout (OBJECT or VIRTUAL), which the image must hold: no layout is named "".
    bool TypeName(const oxXMBNode& n, const char* name, std::string* out) {
        if (!*name)
            return Fail("the type name of \"" + std::string(n.GetName()) + "\" lies outside the image");
        *out = name;
        return true;
    }

    // The Empty node stands for a child or element that the image does not hold.
    static bool Damaged(const oxXMBNode& n) { return n.GetName() == oxXMBNode::Empty().GetName(); }
    // Charges one unit for a node or element and checks the nesting; depth 256 still passes and
    // 257 fails.
    bool Spend(int depth) {
        if (depth > kMaxDepth || budget_ == 0)
            return Fail("the data tree nests too deeply or refers to itself");
        --budget_;
        return true;
    }

    bool Children(const oxXMBNode& parent, JsonValue* out, int depth) {
        oxXMBNode::ChildIterator it;
        it.Begin(parent);
        for (int32_t i = 0; i < parent.GetChildCount(); ++i, it.Next()) {
            const oxXMBNode& c = it.Current();
            if (Damaged(c))
                return Fail("child " + std::to_string(i) + " of \"" + parent.GetName() +
                            "\" lies outside the image");
            out->items.push_back(JsonValue::Object());
            JsonValue& j = out->items.back();
            j.Add("name", JsonValue::String(c.GetName()));
            // The iterator gives the value already resolved, with its own type. Whether the slot
            // is VIRTUAL, and under which layout name, is known only to the parent's declaration,
            // so the index i runs alongside the iterator.
            bool isVirtual = parent.GetChildDeclaredType(i) == kXmbVirtual;
            if (c.IsArray()) {
                if (!Array(c, isVirtual, &j, depth + 1)) return false;
            } else if (isVirtual) {
                std::string layout;
                if (!TypeName(c, parent.GetChildDeclaredTypeName(i), &layout)) return false;
                j.Add("type", JsonValue::String("VIRTUAL"));
                j.Add("layout", JsonValue::String(layout));
                // The value goes into an object of its own, so that its "type" does not clash with
                // the slot's "VIRTUAL". Node() reads the same nesting back.
                if (!Value(c, &j.Add("value", JsonValue::Object()), depth + 1)) return false;
            } else if (!Value(c, &j, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    bool Array(const oxXMBNode& a, bool isVirtual, JsonValue* j, int depth) {
        if (!Spend(depth)) return false;
        std::string type;
        if (!TypeName(a, a.GetTypeName(), &type)) return false;
        j->Add("type", JsonValue::String(isVirtual ? "VIRTUAL" : type));
        if (isVirtual) j->Add("layout", JsonValue::String(type));
        j->Add("array", JsonValue::Bool(true));
        JsonValue& values = j->Add("values", JsonValue::Array());
        for (int32_t i = 0; i < a.GetArraySize(); ++i) {
            oxXMBNode e = a.GetArrayItem(i);
            if (Damaged(e))
                return Fail("element " + std::to_string(i) + " of \"" + a.GetName() +
                            "\" lies outside the image");
            // Charged for each element, so a huge element count in a damaged image ends the dump
            // instead of filling memory.
            if (!Spend(depth)) return false;
            if (isVirtual) {
                values.items.push_back(JsonValue::Object());
                if (!Value(e, &values.items.back(), depth + 1)) return false;
            } else if (a.GetType() == kXmbObject) {
                values.items.push_back(JsonValue::Object());
                // Records are written as {"children": [...]} without a type, as Element() takes
                // the layout name from the array.
                if (!Children(e, &values.items.back().Add("children", JsonValue::Array()), depth + 1))
                    return false;
            } else {
                values.items.push_back(Plain(e));
            }
        }
        // No element shows the layout of an empty array of records: the dump gives it.
        if (!isVirtual && a.GetType() == kXmbObject && a.GetArraySize() == 0)
            return Layout(a, &j->Add("fields", JsonValue::Array()), depth + 1);
        return true;
    }

    // The fields of a layout as nodes without values of their own (null or 0 for scalars, empty arrays, a
    // placeholder value for VIRTUAL slots), so that building them gives the same layout.
    bool Layout(const oxXMBNode& holder, JsonValue* out, int depth) {
        for (int32_t i = 0; i < holder.GetLayoutChildCount(); ++i) {
            if (!Spend(depth)) return false;
            oxXMBNode f = holder.GetLayoutChild(i);
            if (Damaged(f))
                return Fail("field " + std::to_string(i) + " of \"" + holder.GetName() +
                            "\" lies outside the image");
            out->items.push_back(JsonValue::Object());
            JsonValue& j = out->items.back();
            j.Add("name", JsonValue::String(f.GetName()));
            const bool isVirtual = holder.GetChildDeclaredType(i) == kXmbVirtual;
            std::string type = f.GetTypeName();
            if ((isVirtual || f.GetType() == kXmbObject) && !TypeName(f, type.c_str(), &type)) return false;
            if (f.IsArray()) {
                j.Add("type", JsonValue::String(isVirtual ? "VIRTUAL" : type));
                if (isVirtual) j.Add("layout", JsonValue::String(type));
                j.Add("array", JsonValue::Bool(true));
                j.Add("values", JsonValue::Array());
                if (!isVirtual && f.GetType() == kXmbObject &&
                    !Layout(f, &j.Add("fields", JsonValue::Array()), depth + 1))
                    return false;
            } else if (isVirtual) {
                j.Add("type", JsonValue::String("VIRTUAL"));
                j.Add("layout", JsonValue::String(type));
                JsonValue& value = j.Add("value", JsonValue::Object());
                // The VIRTUAL descriptor does not record the type of its value, so any placeholder
                // gives the same layout. It cannot be a null string, which the reader refuses in
                // such a slot.
                value.Add("type", JsonValue::String("UINT32"));
                value.Add("value", JsonValue::Number("0"));
            } else if (f.GetType() == kXmbObject) {
                j.Add("type", JsonValue::String(type));
                // Both null and an empty list would build the same descriptor here: size 0 and no
                // children.
                if (f.GetValueSize() == 0 && f.GetLayoutChildCount() == 0) {
                    j.Add("children", JsonValue::Null());
                } else if (!Layout(f, &j.Add("children", JsonValue::Array()), depth + 1)) {
                    return false;
                }
            } else {
                j.Add("type", JsonValue::String(type));
                // The placeholder has to give back the field's size. A UINT16 of size 2 becomes 0
                // and is built with 2 bytes again, while one of size 0 becomes null. A STRING
                // takes 4 bytes even when null, so null suits it.
                bool none = f.GetType() == kXmbString || f.GetValueSize() == 0;
                j.Add("value", none ? JsonValue::Null() : JsonValue::Number("0"));
            }
        }
        return true;
    }

    // A resolved value: its type and its value or children.
    bool Value(const oxXMBNode& n, JsonValue* j, int depth) {
        if (!Spend(depth)) return false;
        // A value that is itself VIRTUAL could not be built again, as VirtualValue() refuses it.
        if (n.GetType() == kXmbVirtual)
            return Fail("\"" + std::string(n.GetName()) + "\" holds a VIRTUAL value in a VIRTUAL slot");
        std::string type = n.GetTypeName();
        if (n.GetType() == kXmbObject && !TypeName(n, type.c_str(), &type)) return false;
        j->Add("type", JsonValue::String(type));
        if (n.GetType() != kXmbObject) {
            j->Add("value", Plain(n));
            return true;
        }
        if (!n.HasValue()) {
            j->Add("children", JsonValue::Null());
            return true;
        }
        return Children(n, &j->Add("children", JsonValue::Array()), depth);
    }

    static JsonValue Plain(const oxXMBNode& n) {
        const uint8_t* p = n.GetValue();
        if (!p) return JsonValue::Null();
        switch (n.GetType()) {
            case kXmbString:
                return JsonValue::String(reinterpret_cast<const char*>(p));
            case kXmbBool:
                // A byte other than 0 or 1 is written as a number, so that it is not flattened to
                // true; the reader accepts it for BOOL.
                return *p <= 1 ? JsonValue::Bool(*p == 1) : JsonValue::Number(std::to_string(*p));
            case kXmbFloat:
                return Floating(n.GetFloat(), 9);
            case kXmbDouble: {
                double d;
                std::memcpy(&d, p, 8);
                return Floating(d, 17);
            }
            case kXmbSInt8:
            case kXmbSInt16:
            case kXmbSInt32:
                return JsonValue::Number(std::to_string(n.GetInt32()));
            case kXmbSInt64:
                // The cast brings back the sign: the bits of all ones print as -1.
                return JsonValue::Number(std::to_string(static_cast<int64_t>(n.GetUInt64())));
            default:
                return JsonValue::Number(std::to_string(n.GetUInt64()));
        }
    }

    // The shortest text that reads back as the same value.
    static JsonValue Floating(double v, int maxDigits) {
        if (std::isnan(v)) return JsonValue::String("nan");
        if (std::isinf(v)) return JsonValue::String(v > 0 ? "inf" : "-inf");
        char text[40];
        for (int digits = 1; digits <= maxDigits; ++digits) {
            std::snprintf(text, sizeof(text), "%.*g", digits, v);
            bool same = maxDigits == 9 ? std::strtof(text, nullptr) == static_cast<float>(v)
                                       : std::strtod(text, nullptr) == v;
            if (same) break;
        }
        return JsonValue::Number(text);
    }

    uint64_t budget_;
    std::string* error_;
};

}  // namespace

// The type stays at XmbTree's default; only the names are set.
XmbTree XmbTree::Object(std::string name, std::string layout) {
    XmbTree t;
    t.name = std::move(name);
    t.layout = std::move(layout);
    return t;
}

XmbTree XmbTree::UInt64(std::string name, uint64_t value) {
    XmbTree t;
    t.name = std::move(name);
    t.type = kXmbUInt64;
    t.bits = value;
    return t;
}

XmbTree XmbTree::String(std::string name, std::string text) {
    XmbTree t;
    t.name = std::move(name);
    t.type = kXmbString;
    t.text = std::move(text);
    return t;
}

// Elements are added afterwards as children. The layout name is used for VIRTUAL arrays and for
// empty OBJECT arrays; other arrays take it from their elements or their type.
XmbTree XmbTree::Array(std::string name, uint32_t type, std::string layout) {
    XmbTree t;
    t.name = std::move(name);
    t.type = type;
    t.layout = std::move(layout);
    t.isArray = true;
    return t;
}

// Returns the stored node, so that children can be added to it in turn. Filling it before adding
// the next sibling avoids relying on a reference that growth may invalidate.
XmbTree& XmbTree::Add(XmbTree child) {
    children.push_back(std::move(child));
    return children.back();
}

// The root needs a "name" like any other named node. *out is cleared first and may hold a partial
// tree after a failure.
bool XmbTreeFromJson(const JsonValue& json, XmbTree* out, std::string* error) {
    *out = XmbTree();
    if (!TreeReader(error).Node(json, true, "", out)) return false;
    // The reader accepts any kind of node, so the demands on the root are checked here; Write()
    // repeats them for trees built in code.
    if (out->type != kXmbObject || out->isArray || !out->hasValue) {
        *error = "/: the root must be an OBJECT with \"children\"";
        return false;
    }
    return true;
}

// A new writer for each call, since its pool, descriptors and values pile up as it works.
bool WriteXmbImage(const XmbTree& root, bool bigEndian, std::vector<uint8_t>* image, std::string* error) {
    return ImageWriter(bigEndian, error).Write(root, image);
}

// The size of the image serves only to set the dumper's budget. After a failure further down, *out
// may hold the part dumped so far.
bool DumpXmbTree(const oxXMBNode& root, size_t imageSize, JsonValue* out, std::string* error) {
    if (!root.HasValue()) {
        *error = "not a data tree (no \"XMBF\" image, or its header does not fit the file)";
        return false;
    }
    return Dumper(imageSize, error).Root(root, out);
}
