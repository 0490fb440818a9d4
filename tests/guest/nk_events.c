/* Calls the kernel's event functions the way PS1 programs do (jump to 0xA0/0xB0/0xC0 with the
 * function number in t1) and stores what they answer at 0x80100000 onward; then jumps to PC 0
 * so the scheduler loop ends. */
typedef unsigned int u32;

#define OUT ((volatile u32*)0x80100000u)

#define KFUNC(name, vec, n)                                                                     \
    __asm__(".text\n.globl " #name "\n.set push\n.set noreorder\n" #name ":\n"                 \
            "addiu $t2, $zero, " #vec "\njr $t2\naddiu $t1, $zero, " #n "\n.set pop\n");
u32 DeliverEvent(u32 cls, u32 spec);
u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
u32 WaitEvent(u32 ev);
u32 TestEvent(u32 ev);
u32 EnableEvent(u32 ev);
KFUNC(DeliverEvent, 0xB0, 0x07)
KFUNC(OpenEvent, 0xB0, 0x08)
KFUNC(WaitEvent, 0xB0, 0x0A)
KFUNC(TestEvent, 0xB0, 0x0B)
KFUNC(EnableEvent, 0xB0, 0x0C)

#define VBLANK_CLASS 0xF2000003u
#define WAITS 4u

static void on_vblank(void) { OUT[8] = OUT[8] + 1u; }

static void exit_critical(void) {
    __asm__ volatile(".set push\n.set noreorder\naddiu $a0, $zero, 2\nsyscall\nnop\n.set pop\n" ::: "a0", "memory");
}

void run(void) {
    OUT[8] = 0;
    const u32 ev = OpenEvent(0xF4000099u, 4u, 0x2000u, 0);
    OUT[0] = ev;
    EnableEvent(ev);
    OUT[1] = TestEvent(ev);
    DeliverEvent(0xF4000099u, 4u);
    OUT[2] = TestEvent(ev);
    OUT[3] = TestEvent(ev);

    const u32 counter = OpenEvent(VBLANK_CLASS, 2u, 0x1000u, on_vblank);
    const u32 ready = OpenEvent(VBLANK_CLASS, 2u, 0x2000u, 0);
    OUT[4] = counter;
    OUT[5] = ready;
    EnableEvent(counter);
    EnableEvent(ready);
    exit_critical();
    u32 ok = 0;
    for (u32 i = 0; i < WAITS; i++) ok += WaitEvent(ready);
    OUT[6] = ok;
    OUT[7] = 0x600D;
}

__asm__(".section .text.start\n.globl _start\n.set push\n.set noreorder\n_start:\n"
        "jal run\nnop\njr $zero\nnop\n.set pop\n");
