// The program on the platform that the build picked.

#include "platform/shell/native_platform.hpp"
#include "src/lib/app.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace lumenfold;
    auto native = shell::make_native_platform(argc, argv);
    if (!native) {
        std::fprintf(stderr, "Lumenfold needs a graphical desktop session: %s\n", native.error().c_str());
        return 1;
    }
    lib::app_entry({&(*native)->backend(), (*native)->os()});
}
