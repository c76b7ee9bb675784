/*
 * guard_windows.cpp - guarded blocks on x86-64 Windows.
 *
 * kelptest_guard is written in assembly so that its unwind data names our handler for its frame.
 * Its frame, as the handler finds it through the establisher frame (the stack pointer after the
 * prologue): 32 bytes of home space for the call of the body, then the filter and its context.
 * The handler unwinds to kelptest_guard_landing with the exception code as the return value.
 */
#include <windows.h>

#include "kelptest_guard.h"

struct guard_frame
{
    void *home[4];
    kelptest_guard_filter filter;
    void *context;
};

extern "C" void kelptest_guard_landing(void);

__asm__(
    ".text\n"
    ".globl kelptest_guard\n"
    ".def kelptest_guard; .scl 2; .type 32; .endef\n"
    ".seh_proc kelptest_guard\n"
    "kelptest_guard:\n"
    ".seh_handler kelptest_guard_handler, @except\n"
    "    subq $56, %rsp\n"           /* home space, filter, context, padding to 16 */
    ".seh_stackalloc 56\n"
    ".seh_endprologue\n"
    "    movq %r8, 32(%rsp)\n"       /* filter */
    "    movq %r9, 40(%rsp)\n"       /* its context */
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    "    callq *%rax\n"              /* body(arg) */
    "    xorl %eax, %eax\n"
    "    jmp 2f\n"
    ".globl kelptest_guard_landing\n"
    "kelptest_guard_landing:\n"      /* reached by unwinding, %rax = exception code */
    "    movq 96(%rsp), %rdx\n"      /* fifth argument: where to store the code */
    "    testq %rdx, %rdx\n"
    "    jz 1f\n"
    "    movl %eax, (%rdx)\n"
    "1:  movl $1, %eax\n"
    "2:  addq $56, %rsp\n"
    "    retq\n"
    ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION kelptest_guard_handler(EXCEPTION_RECORD *record, void *establisher,
                                                        CONTEXT *context, DISPATCHER_CONTEXT *dispatch)
{
    const guard_frame *frame = static_cast<const guard_frame *>(establisher);
    EXCEPTION_POINTERS pointers = { record, context };
    LONG verdict;

    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;

    verdict = frame->filter ? frame->filter(&pointers, frame->context) : EXCEPTION_EXECUTE_HANDLER;
    if (verdict == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
    if (verdict != EXCEPTION_EXECUTE_HANDLER) return ExceptionContinueSearch;

    /* the dispatcher's context record serves as the unwind's work space */
    RtlUnwindEx(establisher, reinterpret_cast<void *>(kelptest_guard_landing), record,
                reinterpret_cast<void *>(static_cast<ULONG_PTR>(record->ExceptionCode)), dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch; /* not reached */
}
