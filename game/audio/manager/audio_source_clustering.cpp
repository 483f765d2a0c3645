/*
 * Sorts a block's playing sources into groups by direction and distance, then hangs each group
 * under one library cluster. A block runs Reset, AddCandidate for each source, Build,
 * CollectSources and Attach, with DetachEngineClusters before Attach so that the library clusters
 * count as free again. Candidates and sources share an index, and the members of a cluster form a
 * list threaded through the candidates. The places of the library clusters outlive the block,
 * which lets the next one match against them.
 */
#include "game/audio/manager/audio_source_clustering.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <new>

#include "game/audio/manager/audio_group_pipeline.h"

namespace {

constexpr float kFirstAssignment = 1e10f;

Vec4 ToVec4(const oxAudioVector& v) {
    return {v.x, v.y, v.z, v.w};
}

}  // namespace

CAudioSourceClustering::CAudioSourceClustering() {
    for (oxAudioCluster*& cluster : engine_)
        cluster = new (std::nothrow) oxAudioCluster;
}

// Sources and parent are unhooked before the delete, so neither is left linked to a freed cluster.
CAudioSourceClustering::~CAudioSourceClustering() {
    for (oxAudioCluster* cluster : engine_) {
        if (!cluster) continue;
        RemoveAllChildren(&cluster->buffer);
        DetachAudioModule(cluster);
        delete cluster;
    }
}

bool CAudioSourceClustering::Ready() const {
    for (const oxAudioCluster* cluster : engine_)
        if (!cluster || !cluster->buffer.Storage()) return false;
    return true;
}

float CAudioSourceClustering::Distance(const ClusterMember& candidate, const Cluster& cluster) {
    return ClusterMemberCost(candidate, cluster);
}

bool CAudioSourceClustering::AddCandidate(const oxAudioVector& position, oxAudioSourceBase* source) {
    if (candidateCount_ >= kMaxCandidates) return false;
    ClusterMember& c = candidates_[candidateCount_];
    c.vector = ToVec4(position);
    c.magnitude = std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z);
    const float length4 = std::sqrt(c.magnitude * c.magnitude + position.w * position.w);
    // A source at the listener has no direction, and its length may be zero, so it gets a fixed
    // direction instead of a division. Otherwise (3, 0, 4, 0) has magnitude 5 and direction (0.6,
    // 0, 0.8, 0).
    if (c.magnitude > 0.0f)
        c.direction = {position.x / length4, position.y / length4, position.z / length4,
                       position.w / length4};
    else
        c.direction = {0.0f, 1.0f, 0.0f, 0.0f};
    c.radius = 0.0f;
    c.weight = 1.0f;
    c.next = nullptr;
    sources_[candidateCount_] = source;
    ++candidateCount_;
    return true;
}

// Forgets the candidates and the member lists, but not the library clusters' use marks or places;
// those belong to DetachEngineClusters and Attach.
void CAudioSourceClustering::Reset() {
    candidateCount_ = 0;
    clusterCount_ = 0;
    for (Cluster& cluster : clusters_) {
        cluster.firstMember = nullptr;
        cluster.memberCount = 0;
    }
}

void CAudioSourceClustering::Build(float threshold) {
    if (candidateCount_ == 0) return;
    bool marked[kMaxCandidates] = {};
    marked[0] = true;
    clusters_[0].firstMember = nullptr;
    clusters_[0].memberCount = 0;
    clusters_[0].SetMean(candidates_[0].vector);
    clusterCount_ = 1;
    // A limit of 0 gives 16, 4 gives 4 and 40 gives 16.
    const int32_t limit = clusterLimit < 1 ? kMaxClusters : std::min(clusterLimit, kMaxClusters);

    // Seeding: the candidate farthest from every cluster so far, while it is far enough.
    while (clusterCount_ < limit) {
        int32_t winner = -1;
        float farthest = threshold;
        for (int32_t s = 0; s < candidateCount_; ++s) {
            if (marked[s]) continue;
            float nearest = Distance(candidates_[s], clusters_[0]);
            for (int32_t k = 1; k < clusterCount_; ++k)
                nearest = std::min(nearest, Distance(candidates_[s], clusters_[k]));
            // With a threshold of 0.05, a candidate whose nearest cluster is 0.3 away can seed and
            // one at 0.04 can't. A new seed may bring the others closer to a cluster, so distances
            // are taken afresh each round.
            if (nearest > farthest) {
                farthest = nearest;
                winner = s;
            }
        }
        if (winner < 0) break;
        marked[winner] = true;
        Cluster& seeded = clusters_[clusterCount_++];
        seeded.firstMember = nullptr;
        seeded.memberCount = 0;
        seeded.SetMean(candidates_[winner].vector);
    }

    // Assignment: each candidate to its nearest cluster, the first on ties.
    for (int32_t s = 0; s < candidateCount_; ++s) {
        int32_t best = 0;
        if (clusterCount_ > 1) {
            float smallest = kFirstAssignment;
            for (int32_t k = 0; k < clusterCount_; ++k) {
                const float d = Distance(candidates_[s], clusters_[k]);
                if (d < smallest) {
                    smallest = d;
                    best = k;
                }
            }
        }
        Cluster& joined = clusters_[best];
        // Joins at the head, so candidates 0, 2 and 5 end up listed as 5, 2, 0.
        candidates_[s].next = joined.firstMember;
        joined.firstMember = &candidates_[s];
        ++joined.memberCount;
    }
    // Means move only after every candidate has joined, so all of them are measured against the
    // seeds' own places.
    for (int32_t k = 0; k < clusterCount_; ++k)
        ClusterUpdateMean(clusters_[k]);
}

// Lays the lists end to end: clusters of 3 and 2 members start at 0 and 3 in ordered_. A member's
// offset into candidates_ is also the index of its source.
void CAudioSourceClustering::CollectSources() {
    int32_t next = 0;
    for (int32_t k = 0; k < clusterCount_; ++k) {
        memberStart_[k] = &ordered_[next];
        const ClusterMember* m = clusters_[k].firstMember;
        for (int32_t i = 0; i < clusters_[k].memberCount && m && next < kMaxCandidates; ++i, m = m->next) {
            orderedCandidates_[next] = int32_t(m - candidates_);
            ordered_[next++] = sources_[m - candidates_];
        }
    }
}

// Squared distances are enough for a comparison; on equal distances the lower index stays.
oxAudioCluster* CAudioSourceClustering::FindFreeEngineCluster(const Vec4& centre, int32_t n) {
    oxAudioCluster* best = nullptr;
    float nearest = FLT_MAX;
    for (int32_t i = 0; i < std::min(n, kMaxClusters); ++i) {
        oxAudioCluster* cluster = engine_[i];
        if (!cluster || engineUsed_[i]) continue;
        const float dx = cluster->position.x - centre.x, dy = cluster->position.y - centre.y,
                    dz = cluster->position.z - centre.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < nearest) {
            nearest = d;
            best = cluster;
        }
    }
    return best;
}

void CAudioSourceClustering::DetachEngineClusters(oxAudioModule* mixBuffer) {
    for (int32_t i = 0; i < kMaxClusters; ++i) {
        if (engine_[i] && engineUsed_[i]) RemoveAllChildren(&engine_[i]->buffer);
        engineUsed_[i] = false;
    }
    RemoveAllChildren(mixBuffer);
}

void CAudioSourceClustering::Attach(oxAudioModule* mixBuffer) {
    // Only as many library clusters as there are groups are considered: 3 groups share out the
    // first 3. Marking each one used keeps the next group from taking it.
    clustersUsed_ = clusterCount_;
    for (int32_t k = 0; k < clusterCount_; ++k) {
        const Cluster& group = clusters_[k];
        oxAudioCluster* engine = FindFreeEngineCluster(group.mean, clustersUsed_);
        if (!engine) continue;
        engineUsed_[IndexOf(engine)] = true;
        ClearMatrix(engine);
        engine->position = {group.mean.x, group.mean.y, group.mean.z, 0.0f};
        const int32_t first = int32_t(memberStart_[k] - ordered_);
        for (int32_t i = first; i < first + group.memberCount && i < kMaxCandidates; ++i) {
            // Each member sounds from its own direction, at full gain.
            const Vec4& place = candidates_[orderedCandidates_[i]].vector;
            AddDirection(engine, {place.x, place.y, place.z, 0.0f}, 1.0f, 1.0f);
            AttachAudioModule(&engine->buffer, ordered_[i]);
        }
        AttachAudioModule(mixBuffer, engine);
    }
}

// Attach passes a pointer it got from engine_, so the closing 0 isn't reached from there.
int32_t CAudioSourceClustering::IndexOf(const oxAudioCluster* engine) const {
    for (int32_t i = 0; i < kMaxClusters; ++i)
        if (engine_[i] == engine) return i;
    return 0;
}

oxAudioCluster* CAudioSourceClustering::EngineClusterOf(const oxAudioSourceBase* source) {
    if (!source) return nullptr;
    for (oxAudioCluster* engine : engine_)
        if (engine && source->Parent() == &engine->buffer) return engine;
    return nullptr;
}
