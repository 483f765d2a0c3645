// The clustering of a spatial pipeline's sources: candidates grouped by direction and distance from the
// listener into at most 16 clusters, each mixed by the free library cluster placed nearest, and the panned
// result measured on the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/audio/codec.h"
#include "engine/audio/output.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/audio/manager/audio_source_clustering.h"
#include "tests/game/audio/manager/manager_fixture.h"
#include "tools/content/data/wav_writer.h"

namespace zorva::test {
namespace {

class ClusteringTest : public AudioTest {
  protected:
    void SetUp() override {
        AudioTest::SetUp();
        clustering_ = std::make_unique<CAudioSourceClustering>();
        ASSERT_TRUE(clustering_->Ready());
        sources_ = std::make_unique<oxAudioSourceBase[]>(300);
    }
    void TearDown() override {
        clustering_.reset();
        sources_.reset();
        AudioTest::TearDown();
    }
    // One block: the candidates at the places given, in order, clustered and attached under the buffer.
    void Block(const std::vector<oxAudioVector>& places, size_t firstSource = 0) {
        clustering_->DetachEngineClusters(&mix_);
        clustering_->Reset();
        for (size_t i = 0; i < places.size(); ++i)
            clustering_->AddCandidate(places[i], &sources_[firstSource + i]);
        clustering_->Build(CAudioSourceClustering::kSeedThreshold);
        clustering_->CollectSources();
        clustering_->Attach(&mix_);
    }
    int32_t MemberTotal() const {
        int32_t total = 0;
        for (int32_t k = 0; k < clustering_->ClusterCount(); ++k)
            total += clustering_->ClusterAt(k).memberCount;
        return total;
    }

    std::unique_ptr<CAudioSourceClustering> clustering_;
    std::unique_ptr<oxAudioSourceBase[]> sources_;
    oxAudioModule mix_{5, 5};
};

TEST_F(ClusteringTest, SourcesGroupByDirectionAndDistance) {
    struct Case {
        const char* what;
        std::vector<oxAudioVector> places;
        int32_t clusters;
    };
    const Case cases[] = {
        {"same direction and distance", {{1, 0, 5, 0}, {1, 0, 5, 0}}, 1},
        {"ahead and behind", {{0, 0, 5, 0}, {0, 0, -5, 0}}, 2},
        {"same direction, distances 1 and 10", {{0, 0, 1, 0}, {0, 0, 10, 0}}, 2},
        {"same direction, distances 10 and 10.1", {{0, 0, 10, 0}, {0, 0, 10.1f, 0}}, 1},
        {"no candidate", {}, 0},
    };
    for (const Case& c : cases) {
        Block(c.places);
        EXPECT_EQ(clustering_->ClusterCount(), c.clusters) << c.what;
        EXPECT_EQ(MemberTotal(), int32_t(c.places.size())) << c.what;
        EXPECT_EQ(mix_.ChildCount(), c.clusters) << c.what;
    }
    // Opposite directions at one distance are 2 apart.
    Block({{0, 0, 5, 0}, {0, 0, -5, 0}});
    ClusterMember behind{};
    behind.direction = {0, 0, -1, 0};
    behind.magnitude = 5.0f;
    behind.weight = 1.0f;
    EXPECT_NEAR(CAudioSourceClustering::Distance(behind, clustering_->ClusterAt(0)), 2.0f, 1e-6f);
}

TEST_F(ClusteringTest, TwentySeparatedSourcesSeedSixteenClustersAndTheRestJoin) {
    // Twenty directions spread over the sphere, each far more than the threshold from the others.
    std::vector<oxAudioVector> places;
    const float golden = 3.14159265f * (3.0f - std::sqrt(5.0f));
    for (int i = 0; i < 20; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / 20.0f;
        const float r = std::sqrt(1.0f - y * y);
        places.push_back(
            {10.0f * r * std::cos(golden * float(i)), 10.0f * y, 10.0f * r * std::sin(golden * float(i)), 0});
    }
    Block(places);
    EXPECT_EQ(clustering_->ClusterCount(), 16);
    EXPECT_EQ(MemberTotal(), 20);
    int32_t joined = 0;
    for (int32_t k = 0; k < 16; ++k)
        joined += clustering_->ClusterAt(k).memberCount - 1;
    EXPECT_EQ(joined, 4);
    // Every source is under one library cluster, and each used library cluster under the mix buffer.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(clustering_->EngineClusterOf(&sources_[i]), nullptr) << i;
    EXPECT_EQ(mix_.ChildCount(), 16);
    // A cluster limit below 16 is kept.
    clustering_->clusterLimit = 3;
    Block(places);
    EXPECT_EQ(clustering_->ClusterCount(), 3);
    EXPECT_EQ(MemberTotal(), 20);
}

TEST_F(ClusteringTest, The257thCandidateJoinsNoCluster) {
    std::vector<oxAudioVector> places(257, oxAudioVector{0, 0, 5, 0});
    clustering_->Reset();
    for (size_t i = 0; i < 256; ++i)
        ASSERT_TRUE(clustering_->AddCandidate(places[i], &sources_[i])) << i;
    EXPECT_FALSE(clustering_->AddCandidate(places[256], &sources_[256]));
    Block(places);
    EXPECT_EQ(clustering_->CandidateCount(), 256);
    EXPECT_NE(clustering_->EngineClusterOf(&sources_[255]), nullptr);
    EXPECT_EQ(clustering_->EngineClusterOf(&sources_[256]), nullptr);
    EXPECT_EQ(sources_[256].Parent(), nullptr);
}

// Without room in the audio heap for the library clusters' buffers the clustering is not ready, and no
// spatial pipeline is made on it.
TEST_F(ClusteringTest, NoRoomForTheClusterBuffersIsNotReady) {
    oxAudioHeapInit(nullptr);
    CAudioSourceClustering starved;
    EXPECT_FALSE(starved.Ready());
}

TEST_F(ClusteringTest, ASourceAtTheListenerPointsUp) {
    Block({{0, 0, 0, 0}});
    ASSERT_EQ(clustering_->ClusterCount(), 1);
    const Cluster& cluster = clustering_->ClusterAt(0);
    EXPECT_EQ(cluster.meanMagnitude, 0.0f);
    EXPECT_EQ(cluster.meanDirection.x, 0.0f);
    EXPECT_EQ(cluster.meanDirection.y, 1.0f);
    EXPECT_EQ(cluster.meanDirection.z, 0.0f);
    EXPECT_EQ(cluster.meanDirection.w, 0.0f);
    EXPECT_EQ(cluster.firstMember->direction.y, 1.0f);
}

TEST_F(ClusteringTest, AGroupThatMovesALittleKeepsItsLibraryCluster) {
    Block({{-5, 0, 5, 0}, {5, 0, 5, 0}, {0, 0, -5, 0}});
    oxAudioCluster* left = clustering_->EngineClusterOf(&sources_[0]);
    oxAudioCluster* right = clustering_->EngineClusterOf(&sources_[1]);
    oxAudioCluster* behind = clustering_->EngineClusterOf(&sources_[2]);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(behind, nullptr);
    EXPECT_NE(left, right);
    // The next block meets them in another order, a little moved: each keeps its library cluster.
    clustering_->DetachEngineClusters(&mix_);
    clustering_->Reset();
    clustering_->AddCandidate({0.2f, 0, -5, 0}, &sources_[2]);
    clustering_->AddCandidate({5.2f, 0, 5, 0}, &sources_[1]);
    clustering_->AddCandidate({-4.8f, 0, 5.1f, 0}, &sources_[0]);
    clustering_->Build(CAudioSourceClustering::kSeedThreshold);
    clustering_->CollectSources();
    clustering_->Attach(&mix_);
    EXPECT_EQ(clustering_->EngineClusterOf(&sources_[0]), left);
    EXPECT_EQ(clustering_->EngineClusterOf(&sources_[1]), right);
    EXPECT_EQ(clustering_->EngineClusterOf(&sources_[2]), behind);
    EXPECT_EQ(mix_.ChildCount(), 3);
}

TEST_F(ClusteringTest, EachMemberIsPannedToItsOwnDirection) {
    Block({{-5, 0, 5, 0}, {5, 0, 5, 0}});
    for (int i = 0; i < 2; ++i) {
        oxAudioCluster* engine = clustering_->EngineClusterOf(&sources_[i]);
        ASSERT_NE(engine, nullptr);
        // Front left and front right speakers are the first two; the other side's is quieter.
        const float own = engine->map.m[i][0];
        const float other = engine->map.m[1 - i][0];
        EXPECT_NEAR(own, 1.0f, 1e-3f) << i;
        EXPECT_LT(other, own) << i;
    }
}

}  // namespace
}  // namespace zorva::test
