/* bench/hello_baseline.c: the C program that the start-up benchmark runs
 * beside the example application: it prints the same line and ends. */
#include <stdio.h>

int main(void)
{
    fputs("Hello, World!\r\n", stdout);
    return 0;
}
