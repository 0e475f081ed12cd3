// Prints the Gmail compose address of each mailto link on the command line, one a
// line, written as the account named by the first argument. Exits 1 for a link that
// is no mailto link.
#include "Mail/MailtoLink.hpp"

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qg-compose-address ACCOUNT MAILTO-LINK...\n";
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        auto link = qg::MailtoLink::parse(std::string_view(argv[i]));
        if (!link) {
            std::cerr << "not a mailto link: " << argv[i] << "\n";
            return 1;
        }
        std::cout << link->gmailCompose(argv[1]).absoluteString() << "\n";
    }
    return 0;
}
