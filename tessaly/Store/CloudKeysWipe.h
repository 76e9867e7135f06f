#pragma once

#include "tessaly/Store/LibraryWipeServices.h"

namespace tessaly {

class CloudKeyValueStore;

// The wipe's removal of the library limit from the cloud key-value store. Throws when the store
// refuses a removal or cannot be read back, so that the wipe reports the failure.
class CloudKeysWipe : public LibraryWipeServices::CloudKeys {
public:
    explicit CloudKeysWipe(CloudKeyValueStore &store);
    void removeObject(const QString &key) override;
    void synchronize() override;

private:
    CloudKeyValueStore &m_store;
};

} // namespace tessaly
