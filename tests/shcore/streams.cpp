/*
 * streams.cpp - file streams of shcore.dll on "test_file" in the working directory: what
 * IStream::SetSize does to the size, the position and the file on disk, for a read-only and a
 * write stream, alone and with a second stream open on the same file.
 */
#include <windows.h>
#include <shlwapi.h>

#include "kelptest_win.h"
#include "shcore.h"

static const char test_file[] = "test_file";

#define check_stream_size(stream, size) _check_stream_size(stream, size, __LINE__)
#define check_stream_pos(stream, pos) _check_stream_pos(stream, pos, __LINE__)
#define check_file_size(size) _check_file_size(size, __LINE__)
#define set_size(stream, size) _set_size(stream, size, __LINE__)
#define check_pair(writer, reader, size, writer_pos, reader_pos) \
    _check_pair(writer, reader, size, writer_pos, reader_pos, __LINE__)

/* Both ways of asking a stream its size: IStream_Size (when exported) and Stat. */
static void _check_stream_size(IStream *stream, ULONGLONG expected, int line)
{
    ULARGE_INTEGER size;
    STATSTG statstg;
    HRESULT hr;

    if (pIStream_Size)
    {
        size.QuadPart = 0xdeadbeef;
        hr = pIStream_Size(stream, &size);
        ok_at(line, hr == S_OK, "IStream_Size failed: hr %#lx.\n", hr);
        ok_at(line, size.QuadPart == expected, "Size(): got wrong size of stream: %s.\n",
              kelp_dbgstr_longlong(size.QuadPart));
    }

    memset(&statstg, 0, sizeof(statstg));
    statstg.cbSize.QuadPart = 0xdeadbeef;
    hr = stream->Stat(&statstg, STATFLAG_NONAME);
    ok_at(line, hr == S_OK, "IStream_Stat failed: hr %#lx.\n", hr);
    ok_at(line, statstg.cbSize.QuadPart == expected, "Stat(): got wrong size of stream: %s.\n",
          kelp_dbgstr_longlong(statstg.cbSize.QuadPart));
}

static void _check_stream_pos(IStream *stream, ULONGLONG expected, int line)
{
    LARGE_INTEGER zero;
    ULARGE_INTEGER position;
    HRESULT hr;

    zero.QuadPart = 0;
    position.QuadPart = 0xdeadbeef;
    hr = stream->Seek(zero, STREAM_SEEK_CUR, &position);
    ok_at(line, hr == S_OK, "IStream_Seek failed: hr %#lx.\n", hr);
    ok_at(line, position.QuadPart == expected, "got wrong position: %s.\n", kelp_dbgstr_longlong(position.QuadPart));
}

/* Opens the file without sharing: only while no stream has it open. */
static void _check_file_size(DWORD expected, int line)
{
    HANDLE file = CreateFileA(test_file, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    DWORD size;

    ok_at(line, file != INVALID_HANDLE_VALUE, "Failed to open %s, error %lu.\n", test_file, GetLastError());
    if (file == INVALID_HANDLE_VALUE) return;
    size = GetFileSize(file, NULL);
    ok_at(line, size == expected, "got wrong file size: %ld.\n", size);
    CloseHandle(file);
}

/* SetSize, which must succeed. */
static void _set_size(IStream *stream, ULONGLONG size, int line)
{
    ULARGE_INTEGER new_size;
    HRESULT hr;

    new_size.QuadPart = size;
    hr = stream->SetSize(new_size);
    ok_at(line, hr == S_OK, "Unexpected hr %#lx.\n", hr);
}

/* The size that the write and the read stream on the same file report, and their positions. */
static void _check_pair(IStream *writer, IStream *reader, ULONGLONG size, ULONGLONG writer_pos,
                        ULONGLONG reader_pos, int line)
{
    _check_stream_size(writer, size, line);
    _check_stream_size(reader, size, line);
    _check_stream_pos(writer, writer_pos, line);
    _check_stream_pos(reader, reader_pos, line);
}

/* Makes "test_file" with six bytes; false when it could not be made whole. */
static bool create_test_file(void)
{
    static const BYTE data[] = { 1, 2, 3, 4, 5, 6 };
    HANDLE file = CreateFileA(test_file, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    BOOL wrote;

    ok(file != INVALID_HANDLE_VALUE, "File creation failed: %lu.\n", GetLastError());
    if (file == INVALID_HANDLE_VALUE) return false;
    wrote = WriteFile(file, data, sizeof(data), &written, NULL);
    ok(wrote && written == sizeof(data), "Failed to write data into file.\n");
    CloseHandle(file);
    return wrote && written == sizeof(data);
}

/* Opens a stream on the test file; null (after a failed check) when that fails. */
static IStream *open_stream(DWORD mode)
{
    IStream *stream = NULL;
    HRESULT hr = pSHCreateStreamOnFileA(test_file, mode, &stream);

    ok(hr == S_OK, "Unexpected hr %#lx.\n", hr);
    return SUCCEEDED(hr) ? stream : NULL;
}

void test_stream_size(void)
{
    IStream *stream = NULL, *writer = NULL, *reader = NULL;
    DWORD error;
    BOOL deleted;

    if (!pSHCreateStreamOnFileA) return;

    if (!create_test_file()) goto done;

    /* SetSize on a read-only stream changes neither the size nor the file; it moves the
     * position to the size asked for. */
    stream = open_stream(STGM_READ);
    if (!stream) goto done;
    check_stream_size(stream, 6);

    set_size(stream, 0);
    check_stream_size(stream, 6);
    check_stream_pos(stream, 0);

    set_size(stream, 100);
    check_stream_size(stream, 6);
    check_stream_pos(stream, 100);

    stream->Release();
    stream = NULL;
    check_file_size(6);

    /* SetSize on the write stream changes the file at once: the reader sees it too. Growing
     * the file keeps both positions where they were. */
    writer = open_stream(STGM_WRITE);
    if (!writer) goto done;
    reader = open_stream(STGM_READ);
    if (!reader) goto done;
    check_pair(writer, reader, 6, 0, 0);

    set_size(writer, 0);
    check_pair(writer, reader, 0, 0, 0);

    set_size(writer, 100);
    check_pair(writer, reader, 100, 0, 0);

    set_size(reader, 90);
    check_pair(writer, reader, 100, 0, 90);

    writer->Release();
    writer = NULL;
    reader->Release();
    reader = NULL;
    check_file_size(100);

done:
    /* The streams go first: the file cannot be deleted while one of them holds it. */
    if (reader) reader->Release();
    if (writer) writer->Release();
    if (stream) stream->Release();
    deleted = DeleteFileA(test_file);
    error = GetLastError();
    ok(deleted || error == ERROR_FILE_NOT_FOUND, "Failed to delete %s, error %lu.\n", test_file, error);
}
