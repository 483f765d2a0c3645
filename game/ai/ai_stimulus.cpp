#include "game/ai/ai_stimulus.h"

void ResetPositionUpRecord(AiStimulusRecord& record) {
    record = AiStimulusRecord();
}
