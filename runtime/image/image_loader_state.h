// runtime/image/image_loader_state.h: what the loader keeps of the image for the
// life of the process; shared by the loader's files only.
#pragma once

#include "runtime/strings/string_record.h"

#include <cstdint>

struct LoaderState {
    uint8_t* codeBase { nullptr };
    uint32_t codeSize { 0 };
    uint8_t* dataBase { nullptr };
    uint32_t dataSize { 0 };
    uint8_t const* symbols { nullptr };
    uint32_t symbolsSize { 0 };
    // Kept for the life of the process: resource entries point into it.
    uint8_t const* resources { nullptr };
    uint8_t const* imports { nullptr };
    uint8_t const* options { nullptr };
    bool optionGiven { false };
    TALVstring optionText;
};

LoaderState& loader_state();
