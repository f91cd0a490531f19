#pragma once
// Texts of Vorn_prod_audio's screens that the end-to-end tests wait for.

namespace prodaudio {

inline const char *const kProgram = "Vorn_prod_audio";
inline const char *const kBoardMenu = "** [b] Vorn U                     **\n";
inline const char *const kTestMenu = "** [h] brooklyn test              **\n";
inline const char *const kPressQ = "\n***   Press Q   ***\n";

} // namespace prodaudio
