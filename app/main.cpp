// Program entry; the start-up sequence lives in app/entry.
int main(int argc, char** argv) { return 0; }
