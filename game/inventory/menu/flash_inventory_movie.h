// The inventory menu's movie as the Flash manager makes it: clip paths resolved in its player, texts of the
// manager's text bank, input and time from the manager. Main thread only.
#pragma once

#include "game/inventory/menu/inventory_movie.h"

class CFlashMovie;

// Holds the movie without owning it: nothing here deletes it, so whoever binds a movie must keep
// it alive, or bind null or another before it goes. Stop ends the playing but keeps the binding,
// and a later Start can use it again.
class CFlashInventoryMovie final : public IInventoryMovie {
  public:
    explicit CFlashInventoryMovie(CFlashMovie* movie = nullptr) : movie_(movie) {}
    // Only swaps the pointer: the movie bound before is not stopped, and the new one is not
    // started.
    void Bind(CFlashMovie* movie) { movie_ = movie; }
    CFlashMovie* Movie() const { return movie_; }

    bool IsActive() const override;
    void Start(const char* label) override;
    void RestartRoot(const char* label) override;
    bool HasClip(const char* path) const override;
    bool GotoLabel(const char* path, const char* label, bool play) override;
    bool Rewind(const char* path) override;
    bool SetVisible(const char* path, bool visible) override;
    bool SetPosition(const char* path, float x, float y) override;
    void SetText(const char* variable, const char* text) override;
    void SetInt(const char* variable, int32_t value) override;
    void LinkText(const char* variable, const char* text) override;
    int32_t GetInt(const char* variable) const override;
    const char* GetText(const char* variable) const override;
    bool GetPosition(const char* path, float* x, float* y) const override;
    bool GetGlobalPosition(const char* path, float* x, float* y) const override;
    float StageCentreX() const override;
    const char* MovieText(const char* name) const override;
    bool HasTextTable() const override;
    void ScreenToMovie(float* x, float* y) const override;
    void UpdateInput(bool inputEnabled) override;
    void Stop() override;

  private:
    CFlashMovie* movie_ = nullptr;
    // Mutable because GetText is const yet has to write its answer somewhere that outlives the
    // call.
    mutable char text_[256] = {};
};
