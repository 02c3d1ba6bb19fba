#pragma once

// Signal helpers.

#ifdef __cplusplus
extern "C" {
#endif

/** One-pole low-pass: alpha * prev_output + (1 - alpha) * input; alpha
 * near 1 smooths more. */
float dsp_low_pass(float input, float prev_output, float alpha);

#ifdef __cplusplus
}
#endif
