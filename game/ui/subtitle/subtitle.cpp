/*
 * Holds the single shared subtitle record, which starts empty with no time left.
 */
#include "game/ui/subtitle/subtitle.h"

CSubtitleRecord g_Subtitle;
