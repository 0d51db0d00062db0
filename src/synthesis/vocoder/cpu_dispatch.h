#pragma once
// The vocoder's hot loops are compiled twice on x86-64: for the baseline instruction set
// and for x86-64-v3 (AVX2, FMA). The dynamic loader picks the version the processor
// runs, so one binary runs everywhere. Other targets get the baseline version alone.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TTS_VOCODER_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TTS_VOCODER_HOT
#endif
