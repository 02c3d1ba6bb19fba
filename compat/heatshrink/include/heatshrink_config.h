/**
 * @file heatshrink_config.h
 * Build-time configuration of the heatshrink library.
 *
 * Only the dynamic-allocation configuration is provided: the window and
 * look-ahead sizes are run-time parameters of heatshrink_decoder_alloc and
 * heatshrink_encoder_alloc. Allocation goes through HEATSHRINK_MALLOC and
 * HEATSHRINK_FREE, which a build may define beforehand (on the compiler's
 * command line) to route it elsewhere. By default they call malloc and free,
 * which in an image build are the runtime heap's.
 */
#ifndef HEATSHRINK_CONFIG_H
#define HEATSHRINK_CONFIG_H

/* 1: buffers are allocated at run time, sizes chosen per instance */
#ifndef HEATSHRINK_DYNAMIC_ALLOC
#define HEATSHRINK_DYNAMIC_ALLOC 1
#endif

#if !HEATSHRINK_DYNAMIC_ALLOC
#error "this heatshrink build supports the dynamic-allocation configuration only"
#endif

/* allocation hooks; SZ is the size of the block being released */
#ifndef HEATSHRINK_MALLOC
#define HEATSHRINK_MALLOC(SZ) malloc(SZ)
#endif
#ifndef HEATSHRINK_FREE
#define HEATSHRINK_FREE(P, SZ) free(P)
#endif

/* no debugging output in this build */
#ifndef HEATSHRINK_DEBUGGING_LOGS
#define HEATSHRINK_DEBUGGING_LOGS 0
#endif

/* 1: the encoder keeps a match index (faster compression, more memory) */
#ifndef HEATSHRINK_USE_INDEX
#define HEATSHRINK_USE_INDEX 1
#endif

#endif
