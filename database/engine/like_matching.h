// database/engine/like_matching.h
//
// SQL LIKE over bytes, as the engine's filters match it.
#pragma once

#include <cstdint>

// SQL LIKE over bytes: "%" any run, "_" one byte, others themselves.
bool LikeMatch(uint8_t const* subject, uint32_t length, char const* pattern);
