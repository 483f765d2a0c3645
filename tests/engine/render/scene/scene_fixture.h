// The render library's singletons with the scene library registered, on the test's own thread (no render
// thread), a log file, and resources made through the resource manager.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"
#include "support/test_support.h"

namespace scenetest {

class SceneLibraryTest : public testing::Test {
  protected:
    SceneLibraryTest() {
        oxGfxRegisterSceneLibrary();
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        g_GfxMessageQueue->Init(64 * 1024, 4096);
        RegisterLibraryMessageGenerators(*g_GfxMessageQueue);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        if (g_GfxLightManager) g_GfxLightManager->Init();
    }
    ~SceneLibraryTest() override {
        // The scenes go first, as the render thread's shutdown takes them before the resources.
        if (g_GfxSceneManager) g_GfxSceneManager->RemoveAllScenes();
        oxGfxGenericLib::Term();
        g_GfxSceneHooks = {};
    }

    template <class T>
    T* Make(uint32_t type = T::kType) {
        oxGfxResource* made =
            g_GfxResourceManager->CreateNamedResource(kGfxNullHashcode, kGfxDefaultContext, type);
        EXPECT_NE(made, nullptr);
        return static_cast<T*>(made);
    }
    // A node hung below parent (when given), loaded.
    oxGfxNode* Node(oxGfxNode* parent = nullptr) {
        oxGfxNode* node = Make<oxGfxNode>();
        if (parent) {
            EXPECT_EQ(node->SetParent(parent), 0u);
        }
        return node;
    }
    std::string Log() { return zorva::test::ReadFile(logPath); }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
};

}  // namespace scenetest
