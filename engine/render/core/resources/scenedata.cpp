// Start-up registration of the scene-data resource classes.
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/skeleton.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/resources/abstractresources.h"
#include "engine/render/core/resources/generator.h"

// Each call pairs a class's kType with the address of an oxGfxMakeGenerator instantiation for that
// same class. The function is passed, not called, so this code makes no generator itself. The two
// template arguments of a line must name the same class, or a type code would lead to objects of
// another type.
void oxGfxInstallSceneDataTypes() {
    oxGfxSetBuiltinGeneratorFactory(oxGfxMaterial::kType, &oxGfxMakeGenerator<oxGfxMaterial>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxGenericGeometry::kType, &oxGfxMakeGenerator<oxGfxGenericGeometry>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxGenericLod::kType, &oxGfxMakeGenerator<oxGfxGenericLod>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxAbstractPrimitiveBuffer::kType,
                                    &oxGfxMakeGenerator<oxGfxAbstractPrimitiveBuffer>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxAbstractVertexBuffer::kType,
                                    &oxGfxMakeGenerator<oxGfxAbstractVertexBuffer>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxAbstractGeometry::kType, &oxGfxMakeGenerator<oxGfxAbstractGeometry>);
    oxGfxSetBuiltinGeneratorFactory(oxGfxSkeleton::kType, &oxGfxMakeGenerator<oxGfxSkeleton>);
    // The heightmap types have an install function of their own, so a new one does not belong in
    // the list above.
    oxGfxInstallHeightmapTypes();
}
