// Start-up registration of the scene-data resource classes.
#include "engine/render/core/abstractresources.h"
#include "engine/render/core/generator.h"
#include "engine/render/core/geometry.h"
#include "engine/render/core/heightmap.h"
#include "engine/render/core/lod.h"
#include "engine/render/core/material.h"
#include "engine/render/core/skeleton.h"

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
    oxGfxInstallHeightmapTypes();
}
