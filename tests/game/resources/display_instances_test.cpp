/*
 * Runs the creation and destruction of display instances against a fake scene and compares the
 * exact order of calls. Scene and instances write to one shared log, which the instances reach
 * through a pointer that must be set before they are used. The scene is registered globally and
 * has to be unregistered before it goes out of scope.
 */
#include "game/resources/display_instances.h"

#include <string>
#include <vector>

#include "game/resources/ref_lists.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

struct Instance : IDisplayInstance {
    bool IsGeometryReady() const override { return ready; }
    int32_t DetailLevelCount() const override { return 0; }
    float DetailSwitchDistanceSq(int32_t) const override { return 0; }
    void SetDetailSwitchDistanceSq(int32_t, float) override {}
    void AddAttachment(uint32_t tag) override { log->push_back("attach " + Tag(tag)); }
    void RemoveAttachment(uint32_t tag) override { log->push_back("detach " + Tag(tag)); }
    // Shows the tag's four bytes in memory order as text, so the log can be compared with names
    // such as "PMDP".
    static std::string Tag(uint32_t tag) { return std::string(reinterpret_cast<const char*>(&tag), 4); }
    bool ready = true;
    std::vector<std::string>* log = nullptr;
};

struct Model : IDisplayModel {
    int32_t InstanceCount() const override { return int32_t(instances.size()); }
    IDisplayInstance* Instance(int32_t i) override { return &instances[i]; }
    // The qualified name is needed because the member function Instance hides the struct of the
    // same name here.
    std::vector<recordtest::Instance> instances;
};

struct Scene : IDisplayScene {
    IDisplayModel* AcquireModelInstance(void* resource) override {
        log.push_back("acquire");
        return resource == &modelResource ? &model : nullptr;
    }
    void PostSceneAdd(IDisplayModel*, void*) override { log.push_back("add"); }
    void PostSceneMessage(uint32_t op, IDisplayModel*, IDisplayInstance* instance) override {
        log.push_back("smsg " + std::to_string(op) + (instance ? " instance" : " model"));
    }
    void PostShadowMessage(uint32_t op, IDisplayModel*) override {
        log.push_back("smms " + std::to_string(op));
    }
    void ReleaseModelInstance(IDisplayModel*) override { log.push_back("release"); }
    int modelResource = 0;
    Model model;
    std::vector<std::string> log;
};

TEST(DisplayInstances, CreatePostsAnAddAndAShowPerInstanceAndDestroyReverses) {
    Scene scene;
    scene.model.instances.resize(2);
    // The instances differ in readiness alone: the log has two SKNP attachments but a single PMDP.
    scene.model.instances[1].ready = false;
    for (auto& instance : scene.model.instances)
        instance.log = &scene.log;
    SetDisplayScene(&scene);
    int skin = 0;
    RefItem modelItem{0, &scene.modelResource}, skinItem{0, &skin};
    RefGroup groups[] = {{1, kRefKindModel, &modelItem}, {1, kRefKindSkin, &skinItem}};
    ResourceRefList list{2, groups};

    EXPECT_EQ(CreateDisplayInstances(list, nullptr, kDisplayCastsShadows), &scene.model);
    // The attachments come before the add, so the model is complete when it enters the scene; the
    // shows follow, one per instance.
    EXPECT_EQ(scene.log, (std::vector<std::string>{"acquire", "attach PMDP", "attach SKNP", "attach SKNP",
                                                   "add", "smms 3", "smsg 2 instance", "smsg 2 instance"}));
    scene.log.clear();
    DestroyDisplayInstances(&scene.model, 0);
    // Taking out is one message for the whole model, and the release comes last.
    EXPECT_EQ(scene.log, (std::vector<std::string>{"detach PMDP", "detach SKNP", "detach SKNP",
                                                   "smsg 1 model", "release"}));

    // A list with a skin but no model stops before the scene is asked for anything.
    ResourceRefList noModel{1, &groups[1]};
    scene.log.clear();
    EXPECT_EQ(CreateDisplayInstances(noModel, nullptr, 0), nullptr);
    EXPECT_TRUE(scene.log.empty());
    SetDisplayScene(nullptr);
}

}  // namespace
}  // namespace recordtest
