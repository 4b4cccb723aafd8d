// Tovra Praxen: start-up.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "Tovra Praxen %s: the main window is not built yet.\n", TOVRA_VERSION);
    return 0;
}
