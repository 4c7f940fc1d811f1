// Scaling from the 96-DPI design sizes to the screen.
#ifndef SFX_TOOLKIT_DPI_H_
#define SFX_TOOLKIT_DPI_H_

namespace toolkit {

inline constexpr int kDesignDpi = 96;

// The system DPI the process sees (the stub is system DPI aware); 96 when it cannot be read.
int SystemDpi();

// value, given for 96 DPI, at dpi; rounded to the nearest pixel.
int ScaleForDpi(int value, int dpi);

}  // namespace toolkit

#endif  // SFX_TOOLKIT_DPI_H_
