// text/blowfish/blowfish_pi_tables.h
//
// The cipher's initial tables (generated; see blowfish_pi_tables.cpp).
#pragma once

#include <cstdint>

inline constexpr int kBlowfishPWords = 18;

extern uint32_t const kBlowfishInitialP[kBlowfishPWords];
extern uint32_t const kBlowfishInitialS[4][256];
