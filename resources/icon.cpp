#include "resources/icon.h"

// A sea-blue tile with a candle-white note and the waves of its sound.
const char kProgramIconSvg[] = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="12" ry="12" fill="#1d4e6e"/>
  <path d="M6 50 Q16 44 26 50 T46 50 T62 50 L62 50 L62 58 Q62 62 58 62 L6 62 Q2 62 2 58 L2 52 Z" fill="#2f7fa8"/>
  <rect x="27" y="14" width="4" height="26" fill="#f6efd9"/>
  <path d="M31 14 Q40 16 42 24 Q36 20 31 21 Z" fill="#f6efd9"/>
  <ellipse cx="24" cy="40" rx="7" ry="5" fill="#f6efd9"/>
  <path d="M44 30 Q48 35 44 40" fill="none" stroke="#f2b544" stroke-width="3" stroke-linecap="round"/>
  <path d="M49 26 Q56 35 49 44" fill="none" stroke="#f2b544" stroke-width="3" stroke-linecap="round"/>
</svg>
)svg";
