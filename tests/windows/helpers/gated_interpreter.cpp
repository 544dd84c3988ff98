// A stand-in for the command interpreter in the end-to-end cases: it leaves the
// file "started" in the folder TABWENDE_GATE names, waits until the test puts the
// file "open" there, then copies TABWENDE.TMP onto TABWENDE.OUT as COPY would.

#include <windows.h>

#include <string>

int main() {
    wchar_t gate[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"TABWENDE_GATE", gate, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    std::wstring folder(gate, length);
    HANDLE started = CreateFileW((folder + L"\\started").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (started == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(started);
    const std::wstring open = folder + L"\\open";
    while (GetFileAttributesW(open.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(10);
    return CopyFileW(L"TABWENDE.TMP", L"TABWENDE.OUT", FALSE) ? 0 : 1;
}
