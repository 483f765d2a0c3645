// A data object's display state of the model its reference list names (the first kind-1667 object): an
// instance of the model added to the scene with a progressive-mesh attachment on every instance whose
// geometry is ready and a skinning attachment when the list names a skin, shown at once; and the reverse.
// Everything runs on the main thread; the render thread only sees the posted messages.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "engine/render/scene/display/display_model.h"
#include "game/resources/bounds.h"

struct ResourceRefList;
class oxGfxHierarchy;
class oxGfxNode;

// Flag bit 2: the model also casts shadows.
inline constexpr uint32_t kDisplayCastsShadows = 4;

// The model instance, or null when the list names no model or the scene cannot make an instance.
IDisplayModel* CreateDisplayInstances(const ResourceRefList& list, void* scene, uint32_t flags);
void DestroyDisplayInstances(IDisplayModel* model, uint32_t flags);

void PostShowInstances(IDisplayModel& model);
void PostHideInstances(IDisplayModel& model);

// ---- One instance, and the instances of a node tree ------------------------------------------------------
// A node is flagged when its bit is set in its hierarchy's flag bits (the node moves on its own: its world
// matrix is its own matrix). Walks visit a node, then its children in set order.

void PostShowInstance(oxGfxInstance* instance);
void PostHideInstance(oxGfxInstance* instance);
// Shows the node's instance when it is an "INST".
void ShowInstanceIfInst(const oxGfxNode* node);
// Shows or hides the "INST" instances of the tree, not entering flagged children; the All form enters
// every child.
void ShowHideInstanceTree(const oxGfxNode* node, bool show);
void ShowHideInstanceTreeAll(const oxGfxNode* node, bool show);
// From the node, or from the root of the display's hierarchy when the node is null.
void ShowInstanceTreeFrom(const oxGfxNode* node, const oxGfxDisplayInstance* display);
void HideInstanceTreeFrom(const oxGfxNode* node, const oxGfxDisplayInstance* display);
// Moves the node's own matrix by the offset (x, y, z), then does the same for the flagged children below
// it (the sub-trees that move on their own), each marked for the world-matrix update.
void OffsetInstanceTree(oxGfxNode* node, const Vec4& offset);
// The render instances of the tree ("INST" nodes, not entering flagged children), appended in walk order.
void WalkInstanceTreeRecursive(std::vector<oxGfxInstance*>& list, const oxGfxNode* node);
// The "INST" and "ROPI" sub-instances of a display, appended in model order.
void CollectInstanceChildren(const oxGfxDisplayInstance& display, std::vector<oxGfxInstance*>& list);
bool IsNodeFlagged(const oxGfxNode& node);
// The instance's node takes the matrix as its own (marked for the update). 0; 1 when the instance is not
// loaded or has no node in a hierarchy.
uint32_t SetInstanceLocalMatrix(oxGfxInstance* instance, const Mat44& matrix);
// The n-th "INST"/"ROPI" sub-instance of the destination takes the node matrix of the n-th of the source,
// for as many as both have; then the destination's hierarchy updates its world matrices from its root.
void CopyInstanceMatrices(const oxGfxDisplayInstance& source, const oxGfxDisplayInstance& destination);

// ---- Bounds of a node tree or a model --------------------------------------------------------------------
// Each "INST" node with a geometry ("GEOM", or level 0 of a "GLOD") contributes the geometry's sphere
// carried by the node's world matrix (the identity without a hierarchy). The first contribution, while
// `first` is set, starts the result and clears `first`; later ones grow it. The box and Tree walks enter
// every child, ComputeInstancesSphere no flagged one.
void ComputeInstanceTreeBox(Aabb& box, const oxGfxNode* node, bool& first);
void ComputeInstancesSphere(BoundingSphere& sphere, const oxGfxNode* node, bool& first);
void ComputeInstanceTreeSphere(BoundingSphere& sphere, const oxGfxNode* node, bool& first);
// The sphere walks from the display's root, the radius then taken to 0.96 of itself; the empty sphere for
// a display without a root or without contributions.
BoundingSphere ComputeModelBoundingSphere(const oxGfxDisplayInstance& display);
BoundingSphere ComputeModelBoundingSphereAll(const oxGfxDisplayInstance& display);
// The sub-instances' spheres (each carried by its node, or by the display's matrix for one without a
// node) merged; false, with the empty sphere, when none has a geometry. The Children form takes the
// radius to 0.96 of itself.
bool ComputeInstancesBounds(const oxGfxDisplayInstance& display, BoundingSphere& sphere);
bool ComputeModelChildrenSphere(BoundingSphere& sphere, const oxGfxDisplayInstance& display);
// The world sphere of what hangs at the node and below it, its radius grown by 1.01; false, with the
// empty sphere, when nothing does.
bool ComputeNodeBoundingSphere(const oxGfxNode& node, BoundingSphere& sphere);
// The world box and sphere of a hierarchy from its node bounds (each node's sphere carried by its world
// matrix); the sphere's radius grown by 1.01. False, with nothing written, without node bounds.
bool ComputeHierarchyBox(const oxGfxHierarchy& hierarchy, Aabb& box);
bool ComputeHierarchySphere(const oxGfxHierarchy& hierarchy, BoundingSphere& sphere);
