/*
 * Enters each manager in the table on construction and clears its slot on destruction.
 */
#include "game/objects/manager.h"

CManager* g_ManagerTable[kManagerSlots] = {};

CManager::CManager(uint32_t id, const char* name, bool runsWhilePaused)
    : name_(name), id_(id), runsWhilePaused_(runsWhilePaused ? 1 : 0) {
    if (id_ < kManagerSlots) g_ManagerTable[id_] = this;
}

CManager::~CManager() {
    // The identity test spares a later manager that took over the same id.
    if (id_ < kManagerSlots && g_ManagerTable[id_] == this) g_ManagerTable[id_] = nullptr;
}
