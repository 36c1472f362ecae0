// The workbench's start script: compiled by the compile command.
#include <amxrun>

main()
{
    print("Hello from Tessera^n");
}
