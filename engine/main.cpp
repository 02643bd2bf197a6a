// KAVRO.OVL: the ZMODEM engine, started by kavro for each transfer.
int main() { return 0; }
