// runtime/main.cpp: the process entry of the runtime executable.
int main()
{
    return 0;
}
