// greeting.dll of the sfxkit CMake example: reads the greeting that ships in the data folder
// beside the program.
#ifndef GREETING_H_
#define GREETING_H_

#ifdef GREETING_BUILDING
#define GREETING_API __declspec(dllexport)
#else
#define GREETING_API __declspec(dllimport)
#endif

// Copies the greeting (data\greeting.txt beside the program, UTF-8) into text as UTF-16, cut to
// capacity - 1 characters and always ended by a NUL. Returns its length, or -1 when the file
// cannot be read.
extern "C" GREETING_API int ReadGreeting(wchar_t* text, int capacity);

#endif  // GREETING_H_
