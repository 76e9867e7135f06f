// The entry point of libtessaly_phone_numbers that PhoneNumberLibrary looks up after loading it:
// libphonenumber's matcher over a UTF-8 text, giving the byte spans of the valid numbers.

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <string>
#include <utility>
#include <vector>

extern "C" __attribute__((visibility("default"))) void tessalyFindPhoneNumbers(const std::string *utf8,
    const std::string *region, int maxTries, std::vector<std::pair<size_t, size_t>> *spans)
{
    using namespace i18n::phonenumbers;
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), *utf8, *region, PhoneNumberMatcher::VALID, maxTries);
    PhoneNumberMatch number;
    while (matcher.HasNext() && matcher.Next(&number))
        spans->emplace_back(size_t(number.start()), size_t(number.length()));
}
