// Packing, in three parts: the scan of the sources (sfxkit/source_scan.h), the rules a pack must
// satisfy before anything is written (sfxkit/pack_rules.h), and the compression pipeline that
// writes stub and payload (sfxkit/pack_pipeline.h). Where the bytes go is sfxkit/output_file.h,
// what the stub must be sfxkit/stub_image.h.
#ifndef SFX_SFXKIT_PACK_H_
#define SFX_SFXKIT_PACK_H_

#include "sfxkit/pack_pipeline.h"
#include "sfxkit/pack_rules.h"
#include "sfxkit/source_scan.h"

#endif  // SFX_SFXKIT_PACK_H_
