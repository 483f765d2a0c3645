// The steps every post-effect pass shares: creating and describing a node, reading the scene, binding
// one node's output to another's input, configuring a composite output or an in-place final node, and
// releasing a pass's nodes; with the node operations the effect owners use to drive them. Main thread.
#pragma once

#include <cstdint>

#include "engine/render/core/records/hashcode.h"

class oxGfxPostFxShader;
class oxGfxPCTexture;
class oxGfxScene;

// The texture inputs the passes bind, hashed once.
struct SceneFxInputNames {
    oxGfxHashcode colorMap, colorMap2, luminanceMap, bloomMap, depthMap, colorLowMap, blurMap, blurLowMap,
        distortionMainMap, distortionDetailMap;
};
const SceneFxInputNames& SceneFxInputs();

// Binds source to the node's input of that name with all six sampler words 2. 0, or 8 when the node has
// no such input (nothing changes).
uint32_t BindNodeInput(oxGfxPostFxShader* node, oxGfxHashcode name, oxGfxPostFxShader* source,
                       uint32_t valueCopy);
uint32_t BindNodeInputSampled(oxGfxPostFxShader* node, oxGfxHashcode name, oxGfxPostFxShader* source,
                              const uint32_t (&samplers)[6], uint32_t valueCopy);

// A new node of the type, with its first output description unless it is an output node; null when the
// post-effect manager cannot make it.
oxGfxPostFxShader* CreateSceneFxNode(uint32_t type, uint32_t format, uint32_t sizeLevel, uint32_t third);
// A scene source reads the scene.
void SetNodeScene(oxGfxPostFxShader* node, oxGfxScene* scene);
// Writes element `element` of the named parameter as its type wants (float, word or byte); false when the
// node or the parameter is missing.
bool SetNodeValue(oxGfxPostFxShader* node, const char* name, uint32_t element, float value);
// The composite output settings: blend codes, no interpolation or colourise merge, full intensities, the
// processed result as "ColorMap", the scene as "ColorMap2" when given, and the stage.
void ConfigureCompositeOutput(oxGfxPostFxShader* output, uint32_t blendOp, uint32_t blendSrc,
                              uint32_t blendDest, oxGfxPostFxShader* result, oxGfxPostFxShader* scene,
                              uint32_t stage);
// An in-place final node draws into the main colour target at the stage.
void ConfigureInPlaceFinal(oxGfxPostFxShader* node, uint32_t stage);
// Releases one node reference: out of the manager's set, then the instance's reference, then cleared.
void ReleaseSceneFxNode(oxGfxPostFxShader*& node);
// The tag of the scene pipeline that ends the 3-D drawing before the screen effects (0 without one).
uint32_t SceneFxFinalStage();
// Speeds the luminance adaptation to 20 when the post-effect manager has one.
void SetLuminanceAdaptationSpeed();

// The node operations of the effect owners.
void SetOutputSourceIntensity(oxGfxPostFxShader* node, float intensity);
void SetOutputDestIntensity(oxGfxPostFxShader* node, float intensity);
void SetOutputMergeColorize(oxGfxPostFxShader* node, bool merge);
// x = -low, y = 1 / d with d = high - low above 0.001, else 0.001 (a NaN too).
void SetLuminanceThreshold(oxGfxPostFxShader* node, float low, float high);
// (row 0, column 0).xyz; w untouched.
void SetNodeParamXYZ(oxGfxPostFxShader* node, float x, float y, float z);
// A texture source's texture with six sampler words 2.
void BindNodeTexture(oxGfxPostFxShader* node, oxGfxPCTexture* texture);
