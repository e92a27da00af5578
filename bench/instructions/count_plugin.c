// bench/instructions/count_plugin.c
//
// A plugin of qemu-i386 (a program of the build machine) that counts the
// guest instructions a program executes and prints the total on standard
// error when it exits: "instructions: N". The count repeats exactly from run
// to run whatever the machine's load, which CPU times under the emulator do
// not. Every translated block adds its instruction count inline; the adds
// are not atomic, so the figure is exact for one thread and approximate for
// a program whose threads run at once.
//
// The plugin interface is qemu's own stable C interface; only the few
// functions used here are declared.
#include <stdint.h>
#include <stdio.h>
#include <stddef.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_info_t;

// Exported so that qemu can check the interface version it was built for.
__attribute__((visibility("default"))) int qemu_plugin_version = 1;

enum { inline_add_u64 = 0 };
typedef void (*tb_translated_callback)(qemu_plugin_id_t, struct qemu_plugin_tb*);
typedef void (*exit_callback)(qemu_plugin_id_t, void*);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t, tb_translated_callback);
size_t qemu_plugin_tb_n_insns(struct qemu_plugin_tb const*);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb*, int operation, void* counter,
                                              uint64_t amount);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t, exit_callback, void*);

static uint64_t g_instructions;

static void on_block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb* block)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(block, inline_add_u64, &g_instructions,
                                             qemu_plugin_tb_n_insns(block));
}

static void on_exit(qemu_plugin_id_t id, void* unused)
{
    (void)id;
    (void)unused;
    fprintf(stderr, "instructions: %llu\n", (unsigned long long)g_instructions);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id,
                                                               struct qemu_info_t const* info,
                                                               int argc, char** argv)
{
    (void)info;
    (void)argc;
    (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_block_translated);
    qemu_plugin_register_atexit_cb(id, on_exit, NULL);
    return 0;
}
