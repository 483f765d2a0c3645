// The movie compiler: a movie written as text (its stage, characters and timelines, with actions in a
// mnemonic assembler) becomes a movie resource, the texture records of its bitmaps and the sound files
// of its sounds, with the bank manifest entries that name them. Shapes are tessellated here (curves
// flattened, polygons with holes ear-clipped); fonts are rasterised with FreeType into one atlas each.
//
// Source form (coordinates, bounds and matrix translations in twips, colours "#RRGGBB" or "#RRGGBBAA"):
//   {"name": "DEMOHUD1", "stage": [w, h] (pixels), "frameRate": n, "background": colour,
//    "timeline": [tags]}
// Tags, in timeline order (definitions stand where they are defined, as in the timeline they belong to):
//   {"bitmap": id, "png": "file.png"}
//   {"font": id, "file": "DejaVuSans.ttf", "atlas": bitmap id, "pixels": rasterising size,
//    "chars": "text" (default: 0x20-0x7E and 0x80-0xFF read as CP1250)}
//   {"shape": id, "fills": [fill], "paths": [{"fill": n (from 1), "contours": [contour, ...]}],
//    "lines": [{"colour": c, "points": contour}]}
//     fill: {"solid": colour} or {"bitmap": id, "matrix": [sx, sy, r0, r1, tx, ty], "repeat": bool}
//     (without a matrix the bitmap is stretched over the shape's bounds; a repeating fill, kind 0x40, is
//     cut along the copies of its bitmap since the player draws one, a clipped one is kind 0x41);
//     or {"linear" or "radial": [[ratio 0-255, colour], ...], "matrix": [...] from the gradient's square
//     -16384..16384 to twips, "texture": bitmap id}, baked into a texture defined as that bitmap; the first
//     contour of a path is its outline, the others its holes; a contour is [[x, y], ..., {"curve": [cx, cy],
//     "to": [x, y]}]
//   {"morph": id, "fills": [{"solid": c, "end": c} or bitmap fills with "endMatrix"],
//    "paths": [{"fill": n, "contours": [...], "endContours": [...]}]}: end contours point for point
//   {"text": id, "font": id, "size": twips, "colour": c, "at": [x, y], "string": "..."}
//   {"edit": id, "font": id, "bounds": [xmin, xmax, ymin, ymax], "size": twips, "colour": c,
//    "variable": "/:score", "initial": "0", "align": "left"|"right"|"centre"|"justify",
//    "multiline", "simple", "noFocus", "password": bools, "margins": [l, r, t], "lineSpacing": n}
//   {"button": id, "menu": bool, "hit": shape id, "matrix": [...],
//    "conditions": [{"when": bits 0-8, "key": code, "actions": [lines]}]}
//   {"sound": id, "wav": "file.wav"}          {"startSound": id}
//   {"sprite": id, "timeline": [tags], "depthCapacity": n (at least the highest depth placed + 1)}
//   {"place": {"depth", "character", "name", "translate", "scale", "rotateSkew", "colorTransform": [8],
//              "ratio", "clipDepth", "move"}}
//   {"remove": depth}   {"label": "in"}   {"showFrame": true} or {"showFrames": n}   {"setBG": colour}
//   {"actions": [lines]}: one action a line, e.g. `push "a" 2.5`, `getvariable`, `@loop:`, `if @loop`,
//     `jump @end`, `gotoframe 3`, `gotolabel "in"`, `settarget "/chrono"`, `geturl "u" "w"`,
//     `fscommand "quit"`, `gotoframe2 play`, `trace`; `;` starts a comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/content/json.h"
#include "tools/content/movie/vmf_writer.h"

namespace zorva::tools {

struct VmfPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Triangulates a polygon given as its outline and holes (each a closed loop, either winding) into
// triangles over the points of all loops in order (outline first), by ear clipping after bridging each
// hole into the outline. False with a reason for fewer than 3 points or a loop that cannot be clipped.
bool TriangulatePolygon(const std::vector<std::vector<VmfPoint>>& loops, std::vector<uint32_t>* triangles,
                        std::string* error);

// A fill matrix (sx, sy, r0, r1, tx, ty): x' = sx x + r1 y + tx, y' = r0 x + sy y + ty.
using VmfMatrix = std::array<float, 6>;

// A gradient's colours: each a ratio (0-255) and a colour (bytes red, green, blue, alpha).
struct VmfGradientStop {
    uint8_t ratio = 0;
    uint32_t colour = 0;
};
// A gradient baked into a small texture that a clipped bitmap fill draws: a linear one into 256 x 1
// texels, one a ratio; a radial one into 65 x 65 texels, the middle one on its centre. The end texels'
// centres lie on the sides of the gradient's square (-16384..16384, which the gradient's own matrix maps
// to twips), so points past it take the end colours, as a gradient pads past its ends. `matrix` maps the
// texels to twips.
struct VmfBakedGradient {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> texels;  // A8R8G8B8
    VmfMatrix matrix{};
};
// The colour of a gradient at a ratio: the end colours past the first and last stops, channels blended
// linearly between them.
uint32_t VmfGradientColour(const std::vector<VmfGradientStop>& stops, double ratio);
// False with the reason for a gradient of no stop.
bool BakeVmfGradient(bool radial, const std::vector<VmfGradientStop>& stops, const VmfMatrix& gradientMatrix,
                     VmfBakedGradient* out, std::string* error);

// A repeating bitmap fill cut into tiles: the player clamps a bitmap to one copy, so the triangles (in
// twips, three points each) are clipped along the bitmap's copies and each piece gets the matrix that puts
// its copy at the texels. Tiles come in row-major order of their copy; a fill whose matrix has no inverse
// stays one tile as it is. False with the reason when the fill would cover more than maxTiles copies.
struct VmfTile {
    VmfMatrix matrix{};
    std::vector<VmfPoint> triangles;
};
bool TileVmfBitmapFill(const std::vector<VmfPoint>& triangles, const VmfMatrix& matrix, uint32_t width,
                       uint32_t height, size_t maxTiles, std::vector<VmfTile>* tiles, std::string* error);

// Assembles action lines into a stream. False with the line's number and the reason.
bool AssembleVmfActions(const std::vector<std::string>& lines, VmfActions* actions, std::string* error);

// A font's record body (after the 8-byte tag header) and its atlas, rasterised from a TrueType file.
struct VmfFontBuild {
    std::vector<uint8_t> body;
    uint32_t atlasWidth = 0;
    uint32_t atlasHeight = 0;
    std::vector<uint32_t> atlas;    // A8R8G8B8 texels, white with the glyph coverage as alpha
    std::vector<uint16_t> codes;    // the codes of the extended entries, in order (a text's glyph index)
    std::vector<int32_t> advances;  // their advances, in 1/1024 em
    int16_t ascent = 0, descent = 0, leading = 0;
};
// codes: the character codes to hold (at most 256), each with its Unicode code point.
bool BuildVmfFont(const std::string& ttfPath, uint16_t fontId, uint32_t atlasId, uint32_t pixels,
                  const std::vector<std::pair<uint16_t, uint32_t>>& codes, VmfFontBuild* out,
                  std::string* error);
// A font whose glyphs are outlines (contours of points in 1/1024 em, y down, each point with the control
// point of the quadratic curve ending at it): rasterised by FreeType's outline renderer.
bool RasteriseSwfFont(
    const std::vector<std::vector<std::vector<std::pair<VmfPoint, std::optional<VmfPoint>>>>>& glyphs,
    const std::vector<uint16_t>& codes, const std::vector<int32_t>& advances, int16_t ascent, int16_t descent,
    int16_t leading, uint16_t fontId, uint32_t atlasId, VmfFontBuild* out, std::string* error);
// The Unicode code point of a CP1250 byte (0 for the bytes the code page leaves undefined).
uint32_t Cp1250ToUnicode(uint8_t byte);
// The 8-bit code the player looks a code point up by in a movie's font: code points below 256 as they are
// (Latin-1), the others through CP1250; 0 when there is none.
uint8_t MovieCodeOf(uint32_t codePoint);

// The render library's texture record ("oxGfxTexture", A8R8G8B8, one level of Data32) named `name`.
bool VmfTextureRecord(const std::string& name, uint32_t width, uint32_t height,
                      const std::vector<uint32_t>& texels, std::vector<uint8_t>* image, std::string* error);

// What one compilation wrote.
struct VmfCompiled {
    std::string name;
    std::vector<uint8_t> movie;
    struct File {
        std::string name;  // in OUTDIR
        std::vector<uint8_t> data;
    };
    std::vector<File> textures;  // "<movie>_<charid>.png": an "oxGfxTexture" record image
    std::vector<File> sounds;    // "<movie>_<charid>.wav"
    std::string entries;         // JSON: the bank manifest entries naming the outputs
};

// Compiles a source; files it names are found relative to sourceDir (fonts also in the system's
// DejaVu folder).
bool CompileVmf(const JsonValue& source, const std::string& sourceDir, VmfCompiled* out, std::string* error);
// Compiles SRC.json and writes NAME.vmf, the textures, the sounds and NAME.entries.json into outDir.
bool CompileVmfFile(const std::string& sourcePath, const std::string& outDir, std::string* error);

}  // namespace zorva::tools
