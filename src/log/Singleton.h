// CSingleton<T>: one process-wide instance of T, made on first use and released
// on request. Takes no lock: the program creates and releases its singletons on
// the GUI thread before and after any other thread runs.
#pragma once

#include <memory>

template <typename T>
class CSingleton
{
public:
    virtual ~CSingleton() = default;

    static T *Instance()
    {
        if (!instance)
            instance.reset(new T());
        return instance.get();
    }

    static void Release() { instance.reset(); }

private:
    static inline std::unique_ptr<T> instance;
};
