// kavro: the terminal program.
int main() { return 0; }
