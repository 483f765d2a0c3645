#!/usr/bin/env python3
"""Writes compat/gfx/trace_generated.inc: the classes of the tracing device, one per interface of
compat/gfx/gfx.h, each method forwarding to the wrapped object and adding one line to the trace.

Run from the source root after changing the device interface:
    python3 tools/gfxtrace/gen_trace.py && clang-format -i compat/gfx/trace_generated.inc
The output is checked in; the build does not run this script (a stale file fails to compile, since a new
interface method leaves the wrapper abstract).
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HEADER = ROOT / "compat" / "gfx" / "gfx.h"
OUTPUT = ROOT / "compat" / "gfx" / "trace_generated.inc"

# The wrapper class of each interface, and whether its calls are traced (the system's answers describe the
# machine, not what the renderer asks for: they are forwarded untraced).
WRAPPERS = {
    "ITexture": "TraceTexture",
    "ICubeTexture": "TraceCubeTexture",
    "IVolumeTexture": "TraceVolumeTexture",
    "ISurface": "TraceSurface",
    "IVolume": "TraceVolume",
    "IVertexBuffer": "TraceVertexBuffer",
    "IIndexBuffer": "TraceIndexBuffer",
    "IVertexDeclaration": "TraceVertexDeclaration",
    "IVertexShader": "TraceVertexShader",
    "IPixelShader": "TracePixelShader",
    "IQuery": "TraceQuery",
    "IStateBlock": "TraceStateBlock",
    "ISwapChain": "TraceSwapChain",
    "IDevice": "TraceDevice",
    "ISystem": "TraceSystem",
}
UNTRACED = {"ISystem"}

# Methods written by hand in trace.cpp (the generator declares them): reference counts, the device an
# object belongs to, the system's device creation and name, and the locks, whose unlock traces the bytes
# the caller wrote.
HAND = {
    "AddRef", "Release", "GetDevice", "GetSystem", "CreateDevice", "BackendName",
    "LockRect", "UnlockRect", "LockBox", "UnlockBox", "Lock", "Unlock",
}

# Code run after the call, by (interface, method): a device reset makes its implicit surfaces anew, so the
# numbers kept for them are let go.
AFTER = {
    ("IDevice", "Reset"): "if (!Failed(r)) Hub().ForgetKeptNumbers();",
}

# Byte sizes of the pointer arguments that point at more than one value: (method, parameter) -> C++.
SIZES = {
    ("Clear", "rects"): "uint64_t{count} * sizeof(Rect)",
    ("UpdateSurface", "destPoint"): "2 * sizeof(int32_t)",
    ("SetClipPlane", "plane"): "4 * sizeof(float)",
    ("SetPaletteEntries", "entries"): "256 * sizeof(PaletteEntry)",
    ("DrawPrimitiveUP", "vertexData"): "VertexCountForPrimitives(type, primitiveCount) * vertexStride",
    ("DrawIndexedPrimitiveUP", "indexData"):
        "VertexCountForPrimitives(type, primitiveCount) * (indexFormat == Format::Index32 ? 4 : 2)",
    ("DrawIndexedPrimitiveUP", "vertexData"): "(uint64_t{minVertexIndex} + numVertices) * vertexStride",
    ("CreateVertexDeclaration", "elements"): "DeclarationBytes(elements)",
    ("CreateVertexShader", "tokens"): "uint64_t{tokenCount} * 4",
    ("CreatePixelShader", "tokens"): "uint64_t{tokenCount} * 4",
    ("SetVertexShaderConstantF", "data"): "uint64_t{vector4fCount} * 16",
    ("SetVertexShaderConstantI", "data"): "uint64_t{vector4iCount} * 16",
    ("SetVertexShaderConstantB", "data"): "uint64_t{boolCount} * 4",
    ("SetPixelShaderConstantF", "data"): "uint64_t{vector4fCount} * 16",
    ("SetPixelShaderConstantI", "data"): "uint64_t{vector4iCount} * 16",
    ("SetPixelShaderConstantB", "data"): "uint64_t{boolCount} * 4",
    ("DrawRectPatch", "numSegments"): "4 * sizeof(float)",
    ("DrawTriPatch", "numSegments"): "3 * sizeof(float)",
}


def parse(text):
    """Interfaces in declaration order: name -> (base, [(ret, name, [(type, param)])])."""
    classes = {}
    order = []
    for m in re.finditer(r"class (I\w+)(?: : public (I\w+))? \{(.*?)\n\};", text, re.S):
        name, base, body = m.group(1), m.group(2), m.group(3)
        methods = []
        for d in re.finditer(r"virtual ([\w:*& ]+?)\s*(\w+)\(([^)]*)\)\s*=\s*0;", body, re.S):
            params = []
            plist = " ".join(d.group(3).split())
            if plist:
                for p in plist.split(","):
                    p = p.strip()
                    pm = re.match(r"(.*?)(\w+)$", p)
                    params.append((pm.group(1).strip(), pm.group(2)))
            methods.append((d.group(1).strip(), d.group(2), params))
        classes[name] = (base, methods)
        order.append(name)
    return classes, order


def all_methods(classes, name):
    chain = []
    while name:
        chain.append(name)
        name = classes[name][0]
    methods = []
    for c in reversed(chain):
        methods.extend(classes[c][1])
    return methods


def signature(ret, name, params):
    return "%s %s(%s)" % (ret, name, ", ".join("%s %s" % (t, p) for t, p in params))


def body(iface, ret, name, params, interfaces):
    traced = iface not in UNTRACED
    lines = []
    if traced:
        lines.append('TraceLine t(Hub(), this, "%s");' % name)
    call_args = []
    after = []
    for t, p in params:
        bare = t.replace("const", "").replace("*", "").strip()
        stars = t.count("*")
        if stars == 2 and bare in interfaces:  # an object handed out
            lines.append("%s* out_%s = nullptr;" % (bare, p))
            call_args.append("%s != nullptr ? &out_%s : nullptr" % (p, p))
            # A creation's object is new; an object handed out otherwise keeps the number it had (see
            # TraceHub::Wrap), counted under the object it came from when a resource handed it out.
            fresh = "true" if name.startswith("Create") or name == "EndStateBlock" else "false"
            parent = "nullptr" if iface == "IDevice" else "this"
            after.append("if (%s != nullptr) *%s = Hub().Wrap(out_%s, %s, %s);" % (p, p, p, fresh, parent))
            if traced:
                after.append("if (%s != nullptr) t.Out(*%s);" % (p, p))
            continue
        if stars == 1 and bare in interfaces:  # an object passed in
            call_args.append("Unwrap(%s)" % p)
            if traced:
                lines.append("t.Arg(%s);" % p)
            continue
        call_args.append(p)
        if not traced:
            continue
        if stars == 0:
            lines.append("t.Arg(%s);" % p)
        elif (name, p) in SIZES:
            lines.append("t.Bytes(%s, %s);" % (p, SIZES[(name, p)]))
        elif t.startswith("const") and bare != "void":
            lines.append("t.Arg(%s);" % p)  # a record read by value
        elif t.startswith("const") or bare == "void" and stars == 1 and p != "data":
            lines.append("t.Given(%s);" % p)  # an opaque pointer: only whether one was given
        elif bare == "PresentParameters":
            lines.append("t.Arg(static_cast<const PresentParameters*>(%s));" % p)
        # other pointers are results, which are not traced
    call = "in_->%s(%s)" % (name, ", ".join(call_args))
    if ret == "void":
        lines.append(call + ";")
        lines.extend(after)
    else:
        lines.append("const %s r = %s;" % (ret, call))
        lines.extend(after)
        if (iface, name) in AFTER:
            lines.append(AFTER[(iface, name)])
        if traced:
            lines.append("t.Ret(r);")
        lines.append("return r;")
    return lines


def main():
    classes, order = parse(HEADER.read_text())
    interfaces = set(classes)
    missing = [w for w in WRAPPERS if w not in classes]
    if missing:
        sys.exit("gen_trace: interfaces not found in gfx.h: %s" % missing)
    out = [
        "// Generated by tools/gfxtrace/gen_trace.py from compat/gfx/gfx.h: do not edit by hand.",
        "// Included by compat/gfx/trace.cpp, inside its namespace.",
        "",
    ]
    for iface in order:
        if iface not in WRAPPERS:
            continue
        cls = WRAPPERS[iface]
        out.append("class %s final : public %s, public TraceNode {" % (cls, iface))
        out.append("  public:")
        out.append("    %s(TraceHub* hub, %s* in) : TraceNode(hub, in), in_(in) {}" % (cls, iface))
        out.append("    %s* Inner() const { return in_; }" % iface)
        out.append("    IObject* InnerObject() const override { return in_; }")
        hand = []
        for ret, name, params in all_methods(classes, iface):
            sig = signature(ret, name, params)
            if name in HAND:
                hand.append("    %s override;" % sig)
                continue
            out.append("    %s override {" % sig)
            out.extend("        " + line for line in body(iface, ret, name, params, interfaces))
            out.append("    }")
        out.extend(hand)
        out.append("")
        out.append("  private:")
        out.append("    %s* in_;" % iface)
        if cls in ("TraceDevice", "TraceSystem"):
            out.append("    %s_MEMBERS" % cls.upper())
        out.append("};")
        out.append("")
    OUTPUT.write_text("\n".join(out))


if __name__ == "__main__":
    main()
