// The grouping of a spatial pipeline's playing sources by where the listener hears them: every block the
// sources become candidates (their listener-space places), at most 16 clusters are seeded far enough apart
// (direction first, then the ratio of distances), each candidate joins its nearest, and each cluster is
// mixed and panned once by one of the pipeline's 16 library clusters: the free one whose place in the
// earlier blocks is nearest, so that a group that moves a little keeps its cluster. All storage is fixed:
// nothing is allocated per block.
#pragma once

#include <cstdint>

#include "engine/audio/spatial.h"
#include "engine/platform/math/cluster.h"

class CAudioSourceClustering {
  public:
    static constexpr int32_t kMaxCandidates = 256;
    static constexpr int32_t kMaxClusters = 16;
    // The least distance between a candidate and every cluster so far that seeds a new cluster.
    static constexpr float kSeedThreshold = 0.05f;

    CAudioSourceClustering();
    ~CAudioSourceClustering();
    CAudioSourceClustering(const CAudioSourceClustering&) = delete;
    CAudioSourceClustering& operator=(const CAudioSourceClustering&) = delete;

    // False when a library cluster had no room in the audio heap for its buffer.
    bool Ready() const;

    // A candidate at the listener-space position; false (the source joins no cluster this block) when
    // 256 are there.
    bool AddCandidate(const oxAudioVector& position, oxAudioSourceBase* source);
    void Reset();
    void Build(float threshold);
    void CollectSources();
    // Among the first n library clusters without a source this block, the one whose place is nearest the
    // centre; null when none.
    oxAudioCluster* FindFreeEngineCluster(const Vec4& centre, int32_t n);
    // The library clusters of the last block give up their sources, and the mix buffer its clusters.
    void DetachEngineClusters(oxAudioModule* mixBuffer);
    // Under the mix buffer: each cluster's sources under a library cluster panned to their directions.
    void Attach(oxAudioModule* mixBuffer);

    int32_t CandidateCount() const { return candidateCount_; }
    int32_t ClusterCount() const { return clusterCount_; }
    int32_t ClustersUsed() const { return clustersUsed_; }
    const Cluster& ClusterAt(int32_t i) const { return clusters_[i]; }
    oxAudioCluster& EngineCluster(int32_t i) { return *engine_[i]; }
    // The library cluster that mixes the source this block; null when none.
    oxAudioCluster* EngineClusterOf(const oxAudioSourceBase* source);
    // The distance of a candidate from a cluster: 0 for the same direction and distance, 2 for opposite
    // directions, growing with the relative difference of distances.
    static float Distance(const ClusterMember& candidate, const Cluster& cluster);

    int32_t clusterLimit = 0;  // below 1: 16

  private:
    int32_t IndexOf(const oxAudioCluster* engine) const;

    oxAudioSourceBase* ordered_[kMaxCandidates] = {};
    int32_t orderedCandidates_[kMaxCandidates] = {};
    oxAudioSourceBase* sources_[kMaxCandidates] = {};
    ClusterMember candidates_[kMaxCandidates] = {};
    Cluster clusters_[kMaxClusters];
    oxAudioSourceBase** memberStart_[kMaxClusters] = {};
    oxAudioCluster* engine_[kMaxClusters] = {};
    bool engineUsed_[kMaxClusters] = {};
    int32_t candidateCount_ = 0;
    int32_t clusterCount_ = 0;
    int32_t clustersUsed_ = 0;
};
