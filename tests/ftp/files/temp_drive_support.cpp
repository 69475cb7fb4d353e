// The temporary drive of the file-system tests, shared rather than copied.
#include "platform/fs/temp_drive.cpp"
