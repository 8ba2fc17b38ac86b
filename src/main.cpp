/* Vesk: start-up. */
#include <stdio.h>

int main(int argc, char **argv)
{
    (void)argc;
    fprintf(stderr, "Usage: %s <command> [options]\n", argc > 0 ? argv[0] : "vesk");
    return 1;
}
